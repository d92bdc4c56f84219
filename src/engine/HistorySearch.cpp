// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/History.h"

#include "engine/HistoryDatabase.h"

#include "engine/Language.h"
#include "engine/services/LinkService.h"
#include "system/AtomicFile.h"
#include "system/FileSystem.h"
#include "system/SharedLibrary.h"
#include "system/SysUtils.h"
#include "system/Time.h"

#include <QCoreApplication>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <sqlite3.h>

namespace engine
{

using namespace historydb;

namespace
{

// `text` as one FTS5 phrase, which the trigram tokenizer matches as a substring, case folded.
std::string Phrase(const std::string& text)
{
    std::string phrase = "\"";
    for (char c : text)
        phrase += c == '"' ? std::string("\"\"") : std::string(1, c);
    return phrase + '"';
}

// The columns a search looks in, each LIKE the pattern bound at `parameter` ("?2").
std::string AnyColumnLike(const std::string& parameter)
{
    std::string any = "(";
    for (const char* column : {"long", "short", "keyword", "title", "tags"})
        any += std::string(any.size() > 1 ? " OR " : "") + column + " LIKE " + parameter + " ESCAPE '\\'";
    return any + ")";
}

// Stops the connection's statement inside SQLite, which looks every thousand of its steps: once
// `cancel` is set (from any thread), or once `deadline` has passed.
class Stopper
{
public:
    Stopper(sqlite3* db, const std::atomic<bool>* cancel,
            std::optional<std::chrono::steady_clock::time_point> deadline = {})
        : db_(db), cancel_(cancel), deadline_(deadline)
    {
        if (cancel_ || deadline_)
            Sql().progress_handler(db_, 1000, &Stopper::Check, this);
    }
    ~Stopper() { Sql().progress_handler(db_, 0, nullptr, nullptr); }
    Stopper(const Stopper&) = delete;
    Stopper& operator=(const Stopper&) = delete;
    bool Cancelled() const { return cancel_ && cancel_->load(); }
    bool PastDeadline() const { return pastDeadline_; }

private:
    static int Check(void* self)
    {
        auto* stopper = static_cast<Stopper*>(self);
        stopper->pastDeadline_ =
            stopper->pastDeadline_ ||
            (stopper->deadline_ && std::chrono::steady_clock::now() >= *stopper->deadline_);
        return stopper->Cancelled() || stopper->pastDeadline_ ? 1 : 0;
    }
    sqlite3* db_;
    const std::atomic<bool>* cancel_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    bool pastDeadline_ = false;
};

} // namespace

std::string History::LikePattern(const std::string& text)
{
    std::string pattern = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    return pattern + '%';
}

void History::IndexWaitingLinks()
{
    {
        Statement waiting(db_, "SELECT EXISTS (SELECT 1 FROM links_unindexed)");
        if (waiting.Step() != SQLITE_ROW || waiting.Int(0) == 0)
            return;
    }
    // A search never waits for another program's write: the waiting links are then found row by row.
    Sql().busy_timeout(db_, 0);
    const auto restore = [this] { Sql().busy_timeout(db_, 5000); };
    try {
        Exec("BEGIN IMMEDIATE");
        Exec("INSERT INTO links_text(rowid, long, short, keyword, title, tags) SELECT l.id, l.long, l.short, "
             "l.keyword, l.title, l.tags FROM links AS l JOIN links_unindexed AS u ON u.id = l.id");
        Exec("DELETE FROM links_unindexed");
        Exec("COMMIT");
        restore();
    } catch (const std::exception& e) {
        Sql().exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        restore();
        // The search still finds them, row by row; the next one tries again.
        qWarning("history: the search index waits: %s", e.what());
    }
}

std::int64_t History::WaitingForIndex()
{
    Open();
    Statement waiting(db_, "SELECT count(*) FROM links_unindexed");
    return waiting.Step() == SQLITE_ROW ? waiting.Int(0) : 0;
}

bool History::CatchUp(const std::function<bool(std::int64_t done, std::int64_t total)>& progress)
{
    Open();
    const std::int64_t total = WaitingForIndex();
    std::int64_t done = 0;
    Statement bound(db_, "SELECT max(id) FROM (SELECT id FROM links_unindexed ORDER BY id LIMIT ?)");
    for (;;) {
        bound.Bind(1, kCatchUpBatch);
        const bool stepped = bound.Step() == SQLITE_ROW;
        const bool empty = !stepped || bound.Text(0).empty(); // max() of no row is NULL
        const std::int64_t upTo = stepped ? bound.Int(0) : 0;
        bound.Reset();
        if (empty)
            return true;
        Exec("BEGIN IMMEDIATE");
        try {
            Statement index(db_,
                            "INSERT INTO links_text(rowid, long, short, keyword, title, tags) SELECT l.id, "
                            "l.long, l.short, l.keyword, l.title, l.tags FROM links AS l JOIN "
                            "links_unindexed AS u ON u.id = l.id WHERE u.id <= ?");
            index.Bind(1, upTo);
            if (index.Step() != SQLITE_DONE)
                Fail(db_, Sql().errmsg(db_));
            Statement indexed(db_, "DELETE FROM links_unindexed WHERE id <= ?");
            indexed.Bind(1, upTo);
            if (indexed.Step() != SQLITE_DONE)
                Fail(db_, Sql().errmsg(db_));
            Exec("COMMIT");
        } catch (...) {
            Sql().exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        done = std::min(total, done + kCatchUpBatch);
        if (progress && !progress(done, total))
            return WaitingForIndex() == 0;
    }
}

namespace
{

// Which links a whole scan for `text` takes, as Search finds them without its limits.
std::string ScanWhere(const std::string& text)
{
    if (text.empty())
        return {};
    if (History::IsShortSearch(text))
        return "WHERE " + AnyColumnLike("?2") + " ";
    return "WHERE id IN (SELECT rowid FROM links_text WHERE links_text MATCH ?1) OR (id IN (SELECT id FROM "
           "links_unindexed) AND " +
           AnyColumnLike("?2") + ") ";
}

std::string ScanKey(History::Order order)
{
    // The keys the window sorts by, as its own rows compare them.
    std::string key;
    switch (order) {
    case History::Order::When:
        key = "made";
        break;
    case History::Order::Short:
        key = "short";
        break;
    case History::Order::Long:
        key = "long";
        break;
    case History::Order::Title:
        key = "title";
        break;
    case History::Order::Service:
        key = "service || char(10) || account";
        break;
    case History::Order::Tags:
        key = "CASE WHEN instr(tags, char(10)) > 0 THEN substr(tags, 1, instr(tags, char(10)) - 1) ELSE tags "
              "END";
        break;
    case History::Order::Clicks: {
        // A service that counts no clicks sorts below a link never asked about.
        std::string counting;
        for (const services::Catalog::Entry& entry : services::BuiltInCatalog().All())
            if (entry->countsClicks)
                counting += (counting.empty() ? "'" : ", '") + entry->id + "'";
        key = "CASE WHEN service IN (" + counting + ") THEN clicks ELSE -2 END";
        break;
    }
    }
    return key;
}

} // namespace

History::Scanned History::ScanAll(const Scan& scan, const std::atomic<bool>* cancel)
{
    Open();
    const std::string& text = scan.text;
    const std::string where = ScanWhere(text);
    const std::string key = ScanKey(scan.order);
    const char* direction = scan.ascending ? " ASC" : " DESC";
    Statement select(db_, ("SELECT id, tags, account, service, server FROM links " + where + "ORDER BY " +
                           key + direction + ", id" + direction)
                              .c_str());
    if (!text.empty()) {
        select.Bind(1, Phrase(text));
        select.Bind(2, LikePattern(text));
    }
    // A cancel stops the statement inside SQLite too: a phrase that most links hold gathers its matches
    // before the first row, and whoever waits for the cancel (the next keystroke) must not wait that long.
    const Stopper stopper(db_, cancel);
    Scanned scanned;
    std::vector<std::string> tags;
    std::vector<std::string> owners; // "account\nservice\nserver", beside scanned.owners
    std::string ownerKey;
    std::string lastOwner;
    std::uint32_t lastIndex = 0;
    for (std::size_t row = 0;; ++row) {
        if (cancel && row % 256 == 0 && cancel->load())
            return scanned;
        const int stepped = select.Step();
        if (stepped == SQLITE_DONE)
            break;
        if (stepped == SQLITE_INTERRUPT && stopper.Cancelled())
            return scanned;
        if (stepped != SQLITE_ROW)
            Fail(db_, Sql().errmsg(db_));
        const std::string joined = select.Text(1);
        bool tagged = scan.tag.empty();
        for (std::string& tag : SplitTags(joined)) {
            tagged = tagged || tag == scan.tag;
            tags.push_back(std::move(tag));
        }
        if (tags.size() > 4096) { // each tag once, as they come
            std::sort(tags.begin(), tags.end());
            tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
        }
        if (!tagged)
            continue;
        ownerKey = select.Text(2) + '\n' + select.Text(3) + '\n' + select.Text(4);
        if (ownerKey != lastOwner || scanned.ids.empty()) {
            const auto found = std::find(owners.begin(), owners.end(), ownerKey);
            lastIndex = std::uint32_t(found - owners.begin());
            if (found == owners.end()) {
                owners.push_back(ownerKey);
                scanned.owners.push_back({select.Text(2), select.Text(3), select.Text(4)});
            }
            lastOwner = ownerKey;
        }
        scanned.ids.push_back(select.Int(0));
        scanned.owner.push_back(lastIndex);
    }
    std::sort(tags.begin(), tags.end());
    tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
    scanned.tags = std::move(tags);
    scanned.complete = true;
    return scanned;
}

bool History::IsShortSearch(const std::string& text)
{
    std::size_t characters = 0;
    for (unsigned char c : text)
        characters += (c & 0xC0) != 0x80;
    return characters > 0 && characters < 3;
}

std::vector<HistoryEntry> History::Search(const std::string& text, int limit, int shortScan, Waiting waiting,
                                          bool* cut, std::chrono::steady_clock::duration budget)
{
    Open();
    if (cut)
        *cut = false;
    // The first id of the newest `scan` links, from the ends of the table alone (ids only grow; a
    // removed link leaves the range a little short). 0 for all.
    const auto newest = [&](int scan) -> std::int64_t {
        if (scan <= 0)
            return 0;
        // Each from its end of the table: min() and max() together would read every row between.
        Statement ends(db_, "SELECT (SELECT min(id) FROM links), (SELECT max(id) FROM links)");
        if (ends.Step() != SQLITE_ROW)
            return 0;
        const std::int64_t from = ends.Int(1) - scan + 1;
        if (cut)
            *cut = from > ends.Int(0);
        return std::max<std::int64_t>(0, from);
    };
    std::unique_ptr<Statement> select;
    if (text.empty()) {
        select = std::make_unique<Statement>(
            db_, (std::string(kColumns) + "ORDER BY made DESC, id DESC LIMIT ?2").c_str());
    } else if (!IsShortSearch(text)) {
        // A few waiting links are indexed on the spot; many are left to CatchUp off the caller's loop,
        // and only the newest of them are looked at row by row meanwhile.
        std::int64_t unindexedFrom = 0;
        if (waiting == Waiting::Index || WaitingForIndex() <= kIndexOnTheSpot) {
            IndexWaitingLinks();
        } else if (shortScan > 0) {
            Statement bound(db_, "SELECT id FROM links_unindexed ORDER BY id DESC LIMIT 1 OFFSET ?");
            bound.Bind(1, std::int64_t(shortScan - 1));
            unindexedFrom = bound.Step() == SQLITE_ROW ? bound.Int(0) : 0;
        }
        // One phrase of the typed text: the trigram tokenizer matches it as a substring, case folded.
        // The index is walked from the last link kept backwards and stops at `limit`, so a text that
        // every link holds ("https") costs no more than a rare one. Links the index could not take yet
        // (another program held the file) are looked at row by row.
        select = std::make_unique<Statement>(
            db_,
            (std::string(kColumns) +
             "WHERE id IN (SELECT rowid FROM links_text WHERE links_text MATCH ?1 ORDER BY rowid DESC LIMIT "
             "?2) OR (id IN (SELECT id FROM links_unindexed WHERE id >= ?4) AND " +
             AnyColumnLike("?3") + ") ORDER BY made DESC, id DESC LIMIT ?2")
                .c_str());
        select->Bind(1, Phrase(text));
        select->Bind(3, LikePattern(text));
        select->Bind(4, unindexedFrom);
    } else {
        // Too short for a trigram: looked for row by row among the newest `shortScan` ids, which are a
        // range of the table itself. The made-index would give the order without sorting, but walks
        // every link for a text none holds; "+made" keeps SQLite to the range and sorts what it finds.
        // The text is a bound value, its % and _ escaped: it matches as typed.
        const std::string pattern = LikePattern(text);
        select = std::make_unique<Statement>(db_, (std::string(kColumns) + "WHERE " + AnyColumnLike("?1") +
                                                   " AND id >= ?3 ORDER BY +made DESC, id DESC LIMIT ?2")
                                                      .c_str());
        select->Bind(1, pattern);
        select->Bind(3, newest(shortScan));
    }
    select->Bind(2, std::int64_t(limit));
    if (budget <= std::chrono::steady_clock::duration::zero())
        return Rows(*select);
    // A phrase that nearly every link holds walks the index link by link (some 90 ms at four million).
    const Stopper stopper(db_, nullptr, std::chrono::steady_clock::now() + budget);
    std::vector<HistoryEntry> found = Rows(*select);
    if (stopper.PastDeadline() && cut)
        *cut = true;
    return found;
}

} // namespace engine
