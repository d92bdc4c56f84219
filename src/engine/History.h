// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;

namespace engine
{

// One link made: what was asked, what came back, and when (seconds since the epoch, UTC).
struct HistoryEntry {
    std::int64_t id = 0;
    std::int64_t when = 0;
    std::string longLink{};
    std::string shortLink{};
    std::string service{};
    std::string server{};
    std::string keyword{};
    std::string title{};
    std::string domain{};
    // The service's own id of the link, where its click counts are asked for by it (Kutt), or "".
    std::string linkId{};
    // The last click count the service gave (-1: never asked, or the service counts none), the clicks
    // of the 30 days up to that day (oldest first; empty where the service gives no series), when it
    // was asked, and why the last attempt failed ("" after a success).
    std::int64_t clicks = -1;
    std::vector<std::int64_t> daily{};
    std::int64_t clicksWhen = 0;
    std::string clicksError{};
    // What the server keeps beside the link: its tags, when it stops working (seconds since the epoch,
    // 0 never); and whether it was brought from the server's list rather than made here.
    std::vector<std::string> tags{};
    std::int64_t expires = 0;
    bool fromServer = false;
    // The id of the account that made or listed it (Account::id): "" for the account pref.xml held
    // before there were several, which made every link of an older history.
    std::string account{};
};

// Every link made, in an SQLite file beside pref.xml (libsqlite3 itself: the engine stays on Qt Core,
// and WAL, busy time-outs and the schema version are set directly). Opened at the first use, never at
// start-up. Writes go through WAL, so a process killed while writing loses at most the link in flight,
// and a window and a command line writing at once wait for each other instead of failing.
//
// A file that SQLite finds damaged or not a database, or that comes from a newer version, is never
// emptied: it is moved aside as "<file>.broken-<YYYYMMDD-HHMMSS>" (with "-2", "-3"... when that name is
// taken: an aside file is never replaced), one new file is started, and Notice() says so once. Any
// other failure (a full disk, a lock, a permission, a log that is a symbolic link) leaves the file as
// it is and throws sys::Exception, as does a file that cannot be opened or written at all. The
// folder is made (0700) when it is missing, and a file open to others is made 0600.
class History
{
public:
    explicit History(std::string path);
    // The history that goes with the settings file at `settingsPath`: history.sqlite in its folder.
    static std::string PathBeside(const std::string& settingsPath);
    ~History();
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    // The version of the layout this build writes (PRAGMA user_version).
    // 1: the links; 2: the service's link id, click counts, and a trigram index for the search;
    // 3: tags, expiry, links brought from the server, and an index of the short links; 4: links wait
    // for the next search to be indexed; 5: the search finds tags; 6: the account that made the link.
    static constexpr int kSchemaVersion = 6;

    // Keeps `entry` (its id is ignored) and returns the id it was given.
    std::int64_t Add(HistoryEntry entry);
    // Keeps all `entries` in one transaction: all of them or, on a failure, none. A bulk run writes
    // a batch of links at a time so: one commit and one update of the search index for the batch.
    void AddAll(const std::vector<HistoryEntry>& entries);
    // What a search does with the links the search index has not taken yet (a bulk run or a sync leaves
    // them waiting): Index them first; or, for a window that must answer each keystroke at once, Leave
    // them while more than kIndexOnTheSpot wait (CatchUp indexes them off its loop) and look for the text
    // among the newest `shortScan` of them row by row meanwhile.
    enum class Waiting { Index, Leave };
    static constexpr std::int64_t kIndexOnTheSpot = 2000;
    // The entries whose long link, short link, keyword, title or tags hold `text` (case-insensitive; all
    // when empty), newest first, at most `limit`. A trigram index answers texts of three characters
    // and more; shorter ones are looked for row by row, newest first, among the newest `shortScan`
    // links only when it is above 0 (search as you type stays quick at the first keystrokes).
    // `cut`, when given, says whether a short text left older links out so. With a `budget`, a search
    // that takes longer stops there, inside SQLite, with what it found so far (for a phrase, often
    // nothing) and `cut` set: a window's loop hands the rest to ScanAll off it.
    std::vector<HistoryEntry> Search(const std::string& text, int limit = 1000, int shortScan = 0,
                                     Waiting waiting = Waiting::Index, bool* cut = nullptr,
                                     std::chrono::steady_clock::duration budget = {});
    // How many links wait for the search index.
    std::int64_t WaitingForIndex();
    // Indexes the waiting links kCatchUpBatch at a time, each batch in a transaction of its own (a
    // writer elsewhere waits for one batch at most); `progress(done, total)` follows each batch and
    // stops the work by returning false. True once none waits.
    static constexpr std::int64_t kCatchUpBatch = 2000;
    bool CatchUp(const std::function<bool(std::int64_t done, std::int64_t total)>& progress = {});

    // A window's whole answer, however many links match: the ids in the order asked, each with the
    // account, service and server that made it (an index into `owners`), and the tags of every link
    // the text matched (before the tag filter), for the window's filters.
    enum class Order { When, Short, Long, Title, Service, Tags, Clicks };
    struct Scan {
        std::string text{};
        Order order = Order::When;
        bool ascending = false;
        std::string tag{}; // only links with this tag; "" for all
    };
    struct Owner {
        std::string account;
        std::string service;
        std::string server;
    };
    struct Scanned {
        std::vector<std::int64_t> ids{};
        std::vector<std::uint32_t> owner{}; // beside each id
        std::vector<Owner> owners{};
        std::vector<std::string> tags{}; // sorted, each once
        bool complete = false;           // false when cancelled
    };
    // The links Search would find for `scan.text` without its limits (every link waiting for the index
    // too), ordered by `scan.order` with ties by id in the same direction. `cancel`, when set (from any
    // thread), stops it within a few hundred rows with `complete` false.
    Scanned ScanAll(const Scan& scan, const std::atomic<bool>* cancel = nullptr);
    // The entries with these ids, in the same order; an id no longer there is left out.
    std::vector<HistoryEntry> Entries(const std::vector<std::int64_t>& ids);
    // The entries whose short link is `shortLink`, with or without one trailing slash, newest first:
    // looked up exactly, whatever the size of the history.
    std::vector<HistoryEntry> WithShortLink(const std::string& shortLink);
    // Whether Search looks for `text` row by row (fewer than three characters) rather than by index.
    static bool IsShortSearch(const std::string& text);
    void Remove(std::int64_t id);
    // Removes all `ids` in one transaction: all of them or, on a failure, none.
    void Remove(const std::vector<std::int64_t>& ids);
    // Removes every entry. The file stays (emptied and compacted), so a running window goes on with it.
    // True when the links are gone from the disk too; false while another connection still reads the
    // old pages, which then leave the file and its log once it is done (tried again at this one's close).
    bool Clear();
    // Keeps what the service said about the clicks of entry `id` (clicks, daily, clicksWhen and
    // clicksError of `counted`); an entry removed meanwhile is left removed.
    void SetClicks(std::int64_t id, const HistoryEntry& counted);
    // Keeps what the server now has of entry `id` after an edit: its long and short link, keyword,
    // title, tags and expiry.
    void Update(std::int64_t id, const HistoryEntry& changed);
    // Adds the links of the server's list that the history does not hold yet (the same short link of
    // the same service and server), marked as brought from the server, and takes the click counts of
    // those it holds; all in one transaction. A listed link without its short link is passed over, and
    // one dated after now is dated now. Returns how many were added.
    std::size_t Merge(const std::vector<HistoryEntry>& listed);

    // For a process that keeps a few links and ends (the command line): its close leaves what it wrote
    // in the log instead of copying it into the file, which costs four syncs (the log, the file, the
    // folder) and more than the links themselves. The next connection reads the log as part of the
    // file and checkpoints it as the log grows; nothing committed is lost.
    void LeaveLogAtClose();
    // The log's length (in pages) past which such a process copies it into the file and starts it over
    // at its close, and past which a long run of it copies it at a commit (SQLite's own length).
    static constexpr int kLogFramesLeft = 100;
    static constexpr int kLogFramesInRun = 1000;

    // Opens the file now rather than at the first use, throwing what that use would.
    void OpenNow() { Open(); }

    const std::string& Path() const { return path_; }
    // What happened to a file that could not be used, or "".
    const std::string& Notice() const { return notice_; }

private:
    void Open();
    void OpenFresh();
    // Adds the links kept since the last search to the search index, in one transaction.
    void IndexWaitingLinks();
    class Statement;
    // The entries a statement of kColumns selects.
    static std::vector<HistoryEntry> Rows(Statement& select);
    // The row alone, its search index left to the next search.
    std::int64_t Insert(HistoryEntry entry);
    // `text` as a LIKE pattern that matches it anywhere, as typed.
    static std::string LikePattern(const std::string& text);
    // The journal, the layout and a first read: throws what SQLite says.
    void Prepare();
    void MoveAside(const std::string& why);
    // Throws when the file holds a table, view, index or trigger that this program did not make.
    void CheckSchema();
    void Exec(const char* sql);
    int UserVersion();
    // Brings the file up to kSchemaVersion inside one write transaction.
    void Migrate();

    std::string path_;
    std::string notice_;
    bool wipePending_ = false; // a Clear whose old pages a reader elsewhere still held
    bool checkpointAtClose_ = true;
    int logFrames_ = 0; // in the log after this connection's last commit, while it leaves the log
    sqlite3* db_ = nullptr;
    std::unique_ptr<Statement> insert_;
    std::unique_ptr<Statement> indexOne_;   // a single link into the search index
    std::unique_ptr<Statement> indexedOne_; // and off the list of those waiting for it
    std::unique_ptr<Statement> byId_;       // one entry by its id
};

} // namespace engine
