// SPDX-License-Identifier: GPL-3.0-or-later
// The history and the click counts, engine only: a real SQLite file, loopback servers that answer as
// each service's API documents, no display.
#include "TestServer.h"
#include "engine/ClickCounter.h"
#include "engine/History.h"
#include "system/SysUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <ctime>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Runs `sql` on the file at `path` through a connection of its own, as another program would.
bool ExecOn(const QString& path, const QByteArray& sql)
{
    // Starts as null so that the close below has something defined to take even if the open sets
    // no handle; SQLite treats closing a null handle as a no-op.
    sqlite3* db = nullptr;
    // The && keeps the statements from running on a connection that did not open. Several
    // statements may come in one string, since sqlite3_exec runs them in turn and stops at the
    // first that fails.
    const bool done = sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK &&
                      sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    // Closed on failure too: sqlite3_open normally hands back a handle that must be released even
    // when it reports an error.
    sqlite3_close(db);
    return done;
}

// Builds an entry by position, so it leans on the first five fields of HistoryEntry staying in
// this order: id, time, long link, short link, service. The id is 0 because the history gives out
// the real one, and the fields not listed keep their defaults. A test that needs more, such as a
// title or tags, sets it on the returned copy.
engine::HistoryEntry Link(const std::string& longLink, const std::string& shortLink,
                          const std::string& service = "isgd", std::int64_t when = 0)
{
    return {0, when, longLink, shortLink, service};
}

// The UTC date `daysBack` days before now, as the services write dates.
std::string DaysAgo(int daysBack, const char* timeOfDay = "T10:20:30+00:00")
{
    // Whole days are taken off as 86400 seconds each. UTC has no daylight saving, so the result
    // falls on the same time of day and the date moves by exactly `daysBack`.
    const std::time_t t = std::time(nullptr) - std::time_t(daysBack) * 86400;
    std::tm utc{};
    gmtime_r(&t, &utc);
    // "YYYY-MM-DD" is ten characters and a terminator, so 16 is room enough.
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
    // The time of day and the offset come from the caller because services spell them differently:
    // the Shlink rows use "+00:00", the Bitly rows "+0000".
    return std::string(text) + timeOfDay;
}

// A marker in the request -> its JSON answer ("404:" before it for another status). Where several
// markers match, the one that sorts last answers.
using Answers = QList<QPair<QString, QString>>;

} // namespace

// Qt Test runs the private slots in the order declared, and a slot whose name ends in _data
// supplies the rows for the slot of the same name without it. The tests that need a history file
// each make their own temporary folder, so no test relies on what another left behind and they can
// be run singly or reordered.
class TestHistory : public QObject
{
    Q_OBJECT
private slots:
    void searchFindsSubstringsAsTyped_data();
    void searchFindsSubstringsAsTyped();
    void firstLayoutIsMigratedWithItsLinks();
    void fourthLayoutsTagsAreSearchedOnceMigrated();
    void runAfterRunTheLogStaysShort();
    void removeManyAndClearLeaveNothingOnDisk();
    void theSearchIndexCatchesUpAndStaysWhole();
    void aWholeScanFindsWhatTheRowsSay_data();
    void aWholeScanFindsWhatTheRowsSay();
    void manyWaitingLinksCatchUpInBatches();
    void killedWhileWritingKeepsEveryCommittedLink();
    void clicksAsEachServiceTellsThem_data();
    void clicksAsEachServiceTellsThem();
    void clicksGoOnlyToTheAccountsServer();
    void aSyncKeepsEachAccountsLinks();
    void aFileWithSqlOfItsOwnIsLeftAlone_data();
    void aFileWithSqlOfItsOwnIsLeftAlone();
    void aHugeRowIsReadCutShort();
};

void TestHistory::searchFindsSubstringsAsTyped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("found"); // short links, newest first
    // The four links are made at 100, 200, 300 and 400, so newest first is d, c, b, a. An empty
    // text is no filter.
    QTest::newRow("all") << ""
                         << QStringList{"https://s.io/d", "https://s.io/c", "https://s.io/b",
                                        "https://s.io/a"};
    QTest::newRow("trigram, any case") << "NEWSLETTER" << QStringList{"https://s.io/a"};
    QTest::newRow("in the middle of a word") << "wslet" << QStringList{"https://s.io/a"};
    // Two different fields answer: b holds the word as its keyword, c has it capitalised in its
    // title. The order is still by time, not by which field matched.
    QTest::newRow("keyword and title") << "launch" << QStringList{"https://s.io/c", "https://s.io/b"};
    // A trigram index has nothing to offer for a text under three characters, so this row and the
    // two-letter tag below need some other way of looking.
    QTest::newRow("one letter") << "q" << QStringList{"https://s.io/d"};
    // Taken as a LIKE wildcard this would bring back all four links. As text it is in c's escaped
    // long link and in d's "off=10%".
    QTest::newRow("% as typed, not a wildcard") << "%" << QStringList{"https://s.io/d", "https://s.io/c"};
    // Double quotes delimit strings in an FTS5 query, so they have to be escaped to be found as
    // characters. With them the text is exactly three characters long.
    QTest::newRow("a quote") << "\"x\"" << QStringList{"https://s.io/d"};
    QTest::newRow("not ASCII") << QString::fromUtf8("привет") << QStringList{"https://s.io/c"};
    // OR is an operator to FTS5. Read as plain text, the phrase "a OR b" is in none of the four
    // links.
    QTest::newRow("FTS syntax is text") << "a OR b" << QStringList{};
    QTest::newRow("nothing") << "zzzz" << QStringList{};
    QTest::newRow("a tag") << "CAMPAIGN" << QStringList{"https://s.io/d"};
    // Tags have to take part in the short-text search as well as in the indexed one, which the row
    // above covers.
    QTest::newRow("a tag of two letters") << "q4" << QStringList{"https://s.io/d"};
}

void TestHistory::searchFindsSubstringsAsTyped()
{
    QFETCH(QString, text);
    QFETCH(QStringList, found);
    QTemporaryDir dir;
    engine::History history(dir.filePath("history.sqlite").toStdString());
    history.Add(Link("https://example.com/newsletter-2026", "https://s.io/a", "isgd", 100));
    engine::HistoryEntry b = Link("https://example.com/b", "https://s.io/b", "shlink", 200);
    b.keyword = "launch";
    history.Add(b);
    engine::HistoryEntry c = Link("https://example.com/%D0%BF", "https://s.io/c", "shlink", 300);
    c.title = "Launch: привет мир";
    history.Add(c);
    engine::HistoryEntry d = Link("https://example.com/?q=\"x\"&off=10%", "https://s.io/d", "isgd", 400);
    d.tags = {"spring-campaign", "q4"};
    history.Add(d);
    // Comparing whole lists checks the order and the absence of extra hits along with the matches
    // themselves.
    QStringList got;
    for (const engine::HistoryEntry& e : history.Search(text.toStdString()))
        got << QString::fromStdString(e.shortLink);
    QCOMPARE(got, found);
}

void TestHistory::firstLayoutIsMigratedWithItsLinks()
{
    // A file as the first release wrote it: the table without click columns, no index, version 1.
    QTemporaryDir dir;
    const QString path = dir.filePath("history.sqlite");
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    // The INSERT gives its nine values by position, so they must follow the column order of the
    // CREATE TABLE: id 1, made at 50, then the texts. The closing user_version is what marks the
    // file as the old layout.
    QCOMPARE(sqlite3_exec(
                 db,
                 "PRAGMA journal_mode=WAL; CREATE TABLE links (id INTEGER PRIMARY KEY, made INTEGER NOT "
                 "NULL, long TEXT NOT NULL, short TEXT NOT NULL, service TEXT NOT NULL, server TEXT NOT "
                 "NULL, keyword TEXT NOT NULL, title TEXT NOT NULL, domain TEXT NOT NULL); CREATE INDEX "
                 "links_made ON links(made); INSERT INTO links VALUES (1, 50, 'https://example.com/"
                 "spring-sale', 'https://sho.rt/s', 'kutt', '', 'spring', '', ''); PRAGMA user_version=1;",
                 nullptr, nullptr, nullptr),
             SQLITE_OK);
    // Closing the last connection makes SQLite copy the write-ahead log into the file, so the
    // history below opens a complete old file with nothing else holding it.
    sqlite3_close(db);

    engine::History history(path.toStdString());
    // The text runs across the middle of "spring-sale" in a row that was there before any search
    // index, so a hit shows that migrated rows are searchable and not just those added later.
    const auto found = history.Search("ring-sa");
    QCOMPARE(found.size(), 1u);
    QCOMPARE(found[0].keyword, std::string("spring"));
    // -1 means not counted, which is different from 0 clicks. A migrated link has no count yet and
    // must not look as if nobody had clicked it.
    QCOMPARE(found[0].clicks, std::int64_t(-1));
    QVERIFY(history.Notice().empty());
    // Written and found again through the new layout, counts included.
    engine::HistoryEntry counted;
    // The other fields of this entry stay empty on purpose of the checks below: the link is still
    // found by "-sale" after SetClicks, so the call must store the counts without overwriting the
    // link's texts.
    counted.clicks = 7;
    counted.daily = {0, 1, 2};
    counted.clicksWhen = 99;
    history.SetClicks(found[0].id, counted);
    // Link leaves the time at 0, yet this link is expected ahead of the migrated one made at 50.
    // Add therefore cannot store the 0 as the link's time.
    history.Add(Link("https://example.com/summer-sale", "https://sho.rt/t"));
    // A second History reads the file while the first is still open, so what it finds was
    // committed to disk and not merely held in the first object.
    const auto again = engine::History(path.toStdString()).Search("-sale");
    QCOMPARE(again.size(), 2u);
    QCOMPARE(again[1].clicks, std::int64_t(7));
    QCOMPARE(again[1].daily, (std::vector<std::int64_t>{0, 1, 2}));
    QCOMPARE(again[1].clicksWhen, std::int64_t(99));
}

void TestHistory::fourthLayoutsTagsAreSearchedOnceMigrated()
{
    // A file as the release before tags were searched wrote it, its one link indexed without its tags.
    QTemporaryDir dir;
    const QString path = dir.filePath("history.sqlite");
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    char* error = nullptr;
    // In this layout links_unindexed lists the ids not yet in links_text. The index keeps no copy
    // of the texts (content='links'), so taking a row out means handing FTS5 the old values; the
    // triggers do that for indexed rows and skip waiting ones, whose removal would corrupt the
    // index. The script inserts the link, indexes it by hand and empties the waiting list, so the
    // row counts as caught up although its tag "newsletter" was never indexed.
    const int made = sqlite3_exec(
        db,
        "PRAGMA journal_mode=WAL; CREATE TABLE links (id INTEGER PRIMARY KEY, made INTEGER NOT NULL, long "
        "TEXT "
        "NOT NULL, short TEXT NOT NULL, service TEXT NOT NULL, server TEXT NOT NULL, keyword TEXT NOT NULL, "
        "title TEXT NOT NULL, domain TEXT NOT NULL, link_id TEXT NOT NULL DEFAULT '', clicks INTEGER NOT "
        "NULL "
        "DEFAULT -1, daily TEXT NOT NULL DEFAULT '', clicks_when INTEGER NOT NULL DEFAULT 0, clicks_error "
        "TEXT "
        "NOT NULL DEFAULT '', tags TEXT NOT NULL DEFAULT '', expires INTEGER NOT NULL DEFAULT 0, from_server "
        "INTEGER NOT NULL DEFAULT 0); CREATE INDEX links_made ON links(made); CREATE INDEX links_short ON "
        "links(short); CREATE TABLE links_unindexed (id INTEGER PRIMARY KEY); "
        "CREATE VIRTUAL TABLE links_text USING fts5(long, short, keyword, title, content='links', "
        "content_rowid='id', tokenize='trigram'); "
        "CREATE TRIGGER links_added AFTER INSERT ON links BEGIN INSERT OR IGNORE INTO links_unindexed(id) "
        "VALUES (new.id); END; "
        "CREATE TRIGGER links_removed AFTER DELETE ON links BEGIN INSERT INTO links_text(links_text, rowid, "
        "long, short, keyword, title) SELECT 'delete', old.id, old.long, old.short, old.keyword, old.title "
        "WHERE NOT EXISTS (SELECT 1 FROM links_unindexed WHERE id = old.id); DELETE FROM links_unindexed "
        "WHERE "
        "id = old.id; END; "
        "CREATE TRIGGER links_changed AFTER UPDATE OF long, short, keyword, title ON links WHEN NOT EXISTS "
        "(SELECT 1 FROM links_unindexed WHERE id = old.id) BEGIN INSERT INTO links_text(links_text, rowid, "
        "long, short, keyword, title) VALUES ('delete', old.id, old.long, old.short, old.keyword, "
        "old.title); "
        "INSERT INTO links_text(rowid, long, short, keyword, title) VALUES (new.id, new.long, new.short, "
        "new.keyword, new.title); END; "
        "INSERT INTO links(id, made, long, short, service, server, keyword, title, domain, tags) VALUES (1, "
        "50, "
        "'https://example.com/a', 'https://sho.rt/a', 'kutt', '', '', '', '', 'newsletter'); "
        "INSERT INTO links_text(rowid, long, short, keyword, title) SELECT id, long, short, keyword, title "
        "FROM "
        "links; DELETE FROM links_unindexed; PRAGMA user_version=4;",
        nullptr, nullptr, &error);
    // sqlite3_exec leaves the message pointer null on success, and QVERIFY2 needs a string either
    // way.
    QVERIFY2(made == SQLITE_OK, error ? error : "");
    sqlite3_close(db);

    engine::History history(path.toStdString());
    // Neither the long nor the short link holds "letter"; it is in the tag alone. Finding it means
    // the migration indexed the row again with its tags, although the old file listed nothing as
    // waiting.
    QCOMPARE(history.Search("letter").size(), 1u);
    QVERIFY(history.Notice().empty());
    // Removed after the index caught up: the removal takes the tags out of the index too.
    history.Remove({1});
    QVERIFY(history.Search("letter").empty());
    QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    // An INSERT into the column named like the table is a command to FTS5 and stores no row. With
    // 'integrity-check' the statement fails if the index is inconsistent, which is what a removal
    // with the wrong old values would cause.
    const int checked = sqlite3_exec(db, "INSERT INTO links_text(links_text) VALUES('integrity-check')",
                                     nullptr, nullptr, &error);
    QVERIFY2(checked == SQLITE_OK, error ? error : "");
    sqlite3_close(db);
}

void TestHistory::theSearchIndexCatchesUpAndStaysWhole()
{
    // Links kept are indexed at the next search; what is changed or removed before then must neither be
    // lost to the search nor damage the index.
    QTemporaryDir dir;
    const std::string path = dir.filePath("history.sqlite").toStdString();
    engine::History history(path);
    const auto names = [&history](const std::string& text) {
        QStringList found;
        for (const engine::HistoryEntry& e : history.Search(text))
            found << QString::fromStdString(e.longLink).section('/', -1);
        return found;
    };
    // In a new file these three get the ids 1, 2 and 3, and nothing has been searched yet, so all
    // of them are still waiting for the index.
    const std::int64_t a = history.Add(Link("https://example.com/alpha-one", "https://sho.rt/a"));
    const std::int64_t b = history.Add(Link("https://example.com/beta-two", "https://sho.rt/b"));
    const std::int64_t c = history.Add(Link("https://example.com/gamma-three", "https://sho.rt/c"));
    // Changed while still waiting. The index must take in the new text at the next search, and
    // must not be told to drop an old text it never had.
    history.Update(a, Link("https://example.com/alpha-renamed", "https://sho.rt/a"));
    QCOMPARE(names("example.com/"), QStringList({"gamma-three", "beta-two", "alpha-renamed"}));
    QVERIFY(names("alpha-one").isEmpty());
    // Tags changed once indexed: the old ones are no longer found.
    engine::HistoryEntry tagged = Link("https://example.com/beta-two", "https://sho.rt/b");
    // The first update puts a tag on a link that is already indexed, the second replaces it.
    // Unless the old tags are taken out of the index when they change, "first-tag" would go on
    // finding the link.
    tagged.tags = {"first-tag"};
    history.Update(b, tagged);
    QCOMPARE(names("first-tag"), QStringList({"beta-two"}));
    tagged.tags = {"second-tag"};
    history.Update(b, tagged);
    QVERIFY(names("first-tag").isEmpty());
    QCOMPARE(names("second-tag"), QStringList({"beta-two"}));

    // Removed before and after indexing; the newest id removed is taken again by the next link.
    const std::int64_t e = history.Add(Link("https://example.com/epsilon-five", "https://sho.rt/e"));
    history.Remove({e, c});
    const std::int64_t d = history.Add(Link("https://example.com/delta-four", "https://sho.rt/d"));
    // With 3 and 4 gone the highest id left is 2, and SQLite gives a plain INTEGER PRIMARY KEY the
    // highest id plus one, so the new link becomes 3, as c was. The checks below depend on this
    // reuse.
    QCOMPARE(d, c);
    QCOMPARE(names("example.com/"), QStringList({"delta-four", "beta-two", "alpha-renamed"}));
    // Had c's words stayed in the index under id 3, this search would now return delta-four, the
    // row that has taken over the id.
    QVERIFY(names("gamma").isEmpty());
    QVERIFY(names("epsilon").isEmpty());

    // Another program holds the file for writing: the waiting link is still found, row by row.
    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    // Added before the lock is taken, since a write would otherwise have to wait for the other
    // connection.
    history.Add(Link("https://example.com/zeta-six", "https://sho.rt/z"));
    // BEGIN IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the first
    // write. In write-ahead mode reading goes on, but the history cannot write its index.
    QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    QCOMPARE(names("zeta"), QStringList({"zeta-six"}));
    // The transaction wrote nothing, so rolling it back just releases the lock, and the same
    // search can now index the waiting link.
    QCOMPARE(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);

    // Whole, as SQLite's own check of the index says, and searched as before once caught up.
    QCOMPARE(names("zeta"), QStringList({"zeta-six"}));
    char* error = nullptr;
    const int checked = sqlite3_exec(other, "INSERT INTO links_text(links_text) VALUES('integrity-check')",
                                     nullptr, nullptr, &error);
    QVERIFY2(checked == SQLITE_OK, error ? error : "");
    sqlite3_close(other);
}

namespace
{

// 700 links (more than a window's first page) of four services and two accounts, some with tags,
// titles and clicks, the last 200 brought from a server's list with older dates (new ids, old times)
// and left waiting for the search index, as a sync leaves them.
void FillMixed(engine::History& history)
{
    // The last 200 are collected and added in one call, the way a list from a server arrives,
    // while the first 500 go in one at a time.
    std::vector<engine::HistoryEntry> made;
    const char* services[] = {"shlink", "isgd", "kutt", "yourls"};
    for (int i = 0; i < 700; ++i) {
        // The numbers are chosen so that the orders disagree. Link 1 ends in 99963 (100000 - 37)
        // and link 28 in 99964 (1036 % 1000 is 36), so short links follow neither id nor time, and
        // no two are equal. Link 500 is dated 1690006500, before link 0 at 1700000000, though its
        // id is higher: sorting by id instead of time would be noticed.
        engine::HistoryEntry e =
            Link("https://example.com/" + std::string(i % 7 == 0 ? "sale/" : "page/") + std::to_string(i),
                 "https://s.io/" + std::to_string(100000 - i * 37 % 1000), services[i % 4],
                 i < 500 ? 1700000000 + i * 60 : 1690000000 + i * 13);
        // Two thirds of the links have no title and others share one: 0 and 150 are both "Title
        // 0". Sorting by title therefore depends on how ties are broken.
        e.title = i % 3 == 0 ? "Title " + std::to_string(i % 50) : std::string();
        // Every fifth link has two tags. Link 5 gets "spring" and "t2", link 10 "autumn" and "t1",
        // and the first of the two is the one used for sorting.
        if (i % 5 == 0)
            e.tags = {i % 2 ? "spring" : "autumn", "t" + std::to_string(i % 3)};
        // Multiples of 11 are not counted yet (-1), while link 97 has a real 0, so a sort by
        // clicks has to keep the two apart.
        e.clicks = i % 11 == 0 ? -1 : i % 97;
        // Services go by i % 4 and accounts by i % 2, so shlink and kutt come with the empty
        // account and isgd and yourls with "work": four distinct owners in all.
        e.account = i % 2 ? "work" : "";
        e.fromServer = i >= 500;
        if (i < 500)
            history.Add(e);
        else
            made.push_back(e);
    }
    history.AddAll(made); // waiting for the index
}

} // namespace

void TestHistory::aWholeScanFindsWhatTheRowsSay_data()
{
    QTest::addColumn<QString>("text");
    // The order travels as an int, a type Qt Test can already store in a column, and is cast back
    // to the enum in the test.
    QTest::addColumn<int>("order");
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<QString>("tag");
    using Order = engine::History::Order;
    QTest::newRow("all, newest first") << "" << int(Order::When) << false << "";
    QTest::newRow("all, oldest first") << "" << int(Order::When) << true << "";
    QTest::newRow("a phrase, indexed and waiting") << "sale/" << int(Order::When) << false << "";
    // One character is too short for the trigram index, so the rows themselves have to be looked
    // through. It turns up in long links, short links and titles alike.
    QTest::newRow("one letter, every link") << "5" << int(Order::When) << false << "";
    QTest::newRow("by long link") << "page" << int(Order::Long) << true << "";
    QTest::newRow("by short link, descending") << "" << int(Order::Short) << false << "";
    QTest::newRow("by title") << "" << int(Order::Title) << true << "";
    QTest::newRow("by service") << "" << int(Order::Service) << false << "";
    QTest::newRow("by first tag") << "" << int(Order::Tags) << true << "";
    QTest::newRow("by clicks") << "" << int(Order::Clicks) << false << "";
    // Links with an odd number divisible by 5 carry it: 5, 15 and so on up to 695, which is 70
    // links from both the single adds and the batch.
    QTest::newRow("a tag") << "" << int(Order::When) << false << "spring";
    // Both conditions must hold: divisible by 7 for "sale", by 5 for having tags, and with
    // remainder 1 by 3 for "t1". That leaves 70, 175, 280, 385, 490 and 595, the last of them from
    // the batch.
    QTest::newRow("a tag and a text") << "sale" << int(Order::When) << false << "t1";
    QTest::newRow("nothing matches") << "no-such-link" << int(Order::When) << false << "";
    // No field holds a quotation mark, so nothing matches. If either character were taken as query
    // syntax, the scan could fail or return links instead.
    QTest::newRow("a quote and a percent") << "\"50%" << int(Order::When) << false << "";
}

void TestHistory::aWholeScanFindsWhatTheRowsSay()
{
    QFETCH(QString, text);
    QFETCH(int, order);
    QFETCH(bool, ascending);
    QFETCH(QString, tag);
    QTemporaryDir dir;
    engine::History history(dir.filePath("history.sqlite").toStdString());
    FillMixed(history);
    engine::History::Scan scan;
    scan.text = text.toStdString();
    scan.order = engine::History::Order(order);
    scan.ascending = ascending;
    scan.tag = tag.toStdString();
    // The scan is the first read after the fill. Searching before it could index the waiting
    // links, and the scan would no longer be tested on a mix of both kinds.
    const engine::History::Scanned scanned = history.ScanAll(scan);
    QVERIFY(scanned.complete);
    // ids and owner run in parallel: owner[i] is a position in owners, where the service and
    // account behind ids[i] are kept.
    QCOMPARE(scanned.owner.size(), scanned.ids.size());

    // What the rows themselves say: every link holding the text (case aside), with the tag, in the
    // order a window sorts its own rows.
    std::vector<engine::HistoryEntry> all = history.Search("", 100000);
    // Both sides are lowered for the comparison. An empty text is contained in every string, so
    // the rows without a text keep all links here.
    const QString folded = text.toLower();
    std::erase_if(all, [&](const engine::HistoryEntry& e) {
        QStringList fields{QString::fromStdString(e.longLink), QString::fromStdString(e.shortLink),
                           QString::fromStdString(e.keyword), QString::fromStdString(e.title)};
        for (const std::string& t : e.tags)
            fields << QString::fromStdString(t);
        const bool holds = std::any_of(fields.begin(), fields.end(),
                                       [&](const QString& f) { return f.toLower().contains(folded); });
        // Unlike the text, a tag must match whole and in the same case: "t1" does not accept "T1"
        // or "t10".
        const bool tagged =
            tag.isEmpty() || std::find(e.tags.begin(), e.tags.end(), tag.toStdString()) != e.tags.end();
        return !holds || !tagged;
    });
    // One key type serves all orders: text orders set the number to 0 and compare strings, the
    // other two leave the string empty and compare numbers.
    const auto key = [order](const engine::HistoryEntry& e) -> std::tuple<std::int64_t, std::string> {
        switch (engine::History::Order(order)) {
        case engine::History::Order::Short:
            return {0, e.shortLink};
        case engine::History::Order::Long:
            return {0, e.longLink};
        case engine::History::Order::Title:
            return {0, e.title};
        case engine::History::Order::Service:
            // A newline sorts before letters and digits, so the joined text sorts as the pair
            // would: by service first, then by account within it.
            return {0, e.service + "\n" + e.account};
        case engine::History::Order::Tags:
            return {0, e.tags.empty() ? std::string() : e.tags.front()};
        case engine::History::Order::Clicks:
            // Links of services that give no counts get -2, below the -1 of links not counted yet,
            // so the two groups do not mix.
            return {engine::ClickCounter::Counts(e) ? e.clicks : -2, {}};
        case engine::History::Order::When:
            break;
        }
        return {e.when, {}};
    };
    // Equal keys fall back to the id, in the same direction as the key. Ids are unique, so there
    // is exactly one right order, and the comparison with the scan cannot depend on how std::sort
    // treats ties.
    std::sort(all.begin(), all.end(), [&](const engine::HistoryEntry& a, const engine::HistoryEntry& b) {
        const auto ka = key(a), kb = key(b);
        if (ka != kb)
            return ascending ? ka < kb : kb < ka;
        return ascending ? a.id < b.id : b.id < a.id;
    });
    std::vector<std::int64_t> expected;
    for (const engine::HistoryEntry& e : all)
        expected.push_back(e.id);
    QCOMPARE(scanned.ids, expected);
    // Each id with the account, service and server that made it.
    for (std::size_t i = 0; i < scanned.ids.size(); ++i) {
        // Reading all[i] beside the scan's i-th id is sound because the comparison above has
        // already shown both lists to be the same; a failed QCOMPARE would have left the test.
        const engine::History::Owner& owner = scanned.owners[scanned.owner[i]];
        QCOMPARE(owner.service, all[i].service);
        QCOMPARE(owner.account, all[i].account);
    }
    // The rows read back by their ids, in that order; an id no longer there is left out.
    std::vector<std::int64_t> some(expected.begin(),
                                   expected.begin() + std::min<std::ptrdiff_t>(5, std::ssize(expected)));
    // The fill makes 700 links, so no row has this id. Placed first, it shows that a missing id
    // neither ends the reading nor leaves a gap: read[0] corresponds to some[1]. In the row where
    // nothing matches it is the sole id and the result is empty.
    some.insert(some.begin(), 999999);
    const std::vector<engine::HistoryEntry> read = history.Entries(some);
    QCOMPARE(read.size(), some.size() - 1);
    for (std::size_t i = 0; i < read.size(); ++i)
        QCOMPARE(read[i].id, some[i + 1]);
}

void TestHistory::manyWaitingLinksCatchUpInBatches()
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("history.sqlite").toStdString();
    engine::History history(path);
    std::vector<engine::HistoryEntry> synced;
    // Three full batches and a remainder, so catching up takes four steps: one in the call that is
    // stopped, three in the call that finishes.
    const std::int64_t count = 3 * engine::History::kCatchUpBatch + 17;
    // The marker goes on the sixth link, among the lowest ids, so it is far from the newest links
    // and lies within the first batch to be indexed.
    for (std::int64_t i = 0; i < count; ++i)
        synced.push_back(
            Link("https://example.com/synced/" + std::to_string(i) + (i == 5 ? "-oldest-marker" : ""),
                 "https://s.io/x" + std::to_string(i)));
    history.AddAll(synced);
    QCOMPARE(history.WaitingForIndex(), count);
    // Left waiting, the newest of them are still looked at row by row; the oldest wait for the index.
    QCOMPARE(history.Search("synced/" + std::to_string(count - 1), 10, 100, engine::History::Waiting::Leave)
                 .size(),
             std::size_t(1));
    // The marker is missed because its link is neither indexed nor among the newest waiting ones.
    // The unchanged number waiting, checked next, shows that Leave really did not start the
    // indexing.
    QVERIFY(history.Search("oldest-marker", 10, 100, engine::History::Waiting::Leave).empty());
    QCOMPARE(history.WaitingForIndex(), count);

    // Stopped after a batch: that batch is indexed, the rest still waits.
    std::vector<std::pair<std::int64_t, std::int64_t>> steps;
    // The callback runs after a batch with the links done and the total, and its answer decides
    // whether to go on. Here it says stop, and CatchUp returns false because links are still
    // waiting.
    QVERIFY(!history.CatchUp([&](std::int64_t done, std::int64_t total) {
        steps.emplace_back(done, total);
        return false;
    }));
    QCOMPARE(steps,
             (std::vector<std::pair<std::int64_t, std::int64_t>>{{engine::History::kCatchUpBatch, count}}));
    QCOMPARE(history.WaitingForIndex(), count - engine::History::kCatchUpBatch);
    // Found now although it was not before, so the batch that was indexed held the oldest links:
    // indexing goes from the oldest on.
    QCOMPARE(history.Search("oldest-marker", 10, 100, engine::History::Waiting::Leave).size(),
             std::size_t(1));

    // From another connection, as the window's indexing thread has one, while this one keeps writing.
    engine::History indexer(path);
    steps.clear();
    QVERIFY(indexer.CatchUp([&](std::int64_t done, std::int64_t total) {
        steps.emplace_back(done, total);
        return true;
    }));
    // What was left is two full batches and 17 links, hence three reports. The last has done equal
    // to total, so a progress display ends at its full mark.
    QCOMPARE(steps.size(), std::size_t(3));
    QCOMPARE(steps.back().first, steps.back().second);
    QCOMPARE(history.WaitingForIndex(), std::int64_t(0));
    QCOMPARE(history.Search("synced/", 100000, 0, engine::History::Waiting::Leave).size(),
             std::size_t(count));
    // Out of time at SQLite's first look at the clock: stopped there and said so, where the same search
    // without a budget finds its page and says nothing was left out.
    bool cut = false;
    QCOMPARE(history.Search("synced/", 257, 0, engine::History::Waiting::Leave, &cut).size(),
             std::size_t(257));
    QVERIFY(!cut);
    // A nanosecond has passed by the time the clock is first read, whatever the machine. The test
    // asks for fewer than a page and not for none, since links found before the stop may still be
    // returned.
    QVERIFY(
        history.Search("synced/", 257, 0, engine::History::Waiting::Leave, &cut, std::chrono::nanoseconds(1))
            .size() < 257);
    QVERIFY(cut);
    // The full page is back on the same connection, so the budget applied to the one call and left
    // nothing behind that would stop later searches.
    QCOMPARE(history.Search("synced/", 257, 0, engine::History::Waiting::Leave, &cut).size(),
             std::size_t(257));
    sqlite3* check = nullptr;
    QCOMPARE(sqlite3_open(path.c_str(), &check), SQLITE_OK);
    char* error = nullptr;
    const int checked = sqlite3_exec(check, "INSERT INTO links_text(links_text) VALUES('integrity-check')",
                                     nullptr, nullptr, &error);
    QVERIFY2(checked == SQLITE_OK, error ? error : "");
    sqlite3_close(check);

    // A scan stopped from another thread says it is not complete.
    std::atomic<bool> stop{true};
    // The flag is already set when the scan begins, so the outcome does not depend on timing and
    // the test needs no thread of its own.
    QVERIFY(!history.ScanAll({}, &stop).complete);

    // A command-line run's writes, left in the log or copied at its close: the next connection has them.
    {
        // The inner scope closes this connection before the next one opens. Two older connections
        // to the file are still open meanwhile, so it is not the last to close.
        engine::History run(path);
        run.LeaveLogAtClose();
        run.Add(Link("https://example.com/left-in-the-log", "https://s.io/log"));
    }
    engine::History next(path);
    QCOMPARE(next.Search("left-in-the-log").size(), std::size_t(1));
}

void TestHistory::runAfterRunTheLogStaysShort()
{
    // Process after process keeping a link each, as the command line does, with no other connection
    // open between them: the log is copied into the file and started over now and then instead of
    // growing with every run (each of which would read it whole at its open).
    QTemporaryDir dir;
    const std::string path = dir.filePath("history.sqlite").toStdString();
    // SQLite names the write-ahead log after the database with "-wal" added.
    const QString log = QString::fromStdString(path) + "-wal";
    // Each run commits at least once, so three times the limit is enough for the log to be started
    // over more than once.
    const int runs = 3 * engine::History::kLogFramesLeft;
    qint64 longest = 0;
    int leftInLog = 0;
    for (int i = 0; i < runs; ++i) {
        {
            // The scope ends before the log is measured, so the sizes below are those left after
            // the connection's close.
            engine::History run(path);
            run.LeaveLogAtClose();
            run.Add(
                Link("https://example.com/run/" + std::to_string(i), "https://s.io/run" + std::to_string(i)));
            run.Search("run/"); // the search index's pages too, as a window's search writes them
        }
        // A new QFileInfo is made each time because an existing one may keep the size it read
        // first. A log that is not there counts as 0.
        longest = std::max(longest, QFileInfo(log).size());
        leftInLog += QFileInfo(log).size() > 0;
    }
    // Each frame in the log is one page of 4096 bytes with a 24-byte header, so the limit is twice
    // kLogFramesLeft frames. Without any starting over, three times as many runs as that constant
    // would have passed it.
    QVERIFY2(longest < 2 * engine::History::kLogFramesLeft * (4096 + 24),
             qPrintable(QString::number(longest)));
    QVERIFY(leftInLog > runs / 2); // mostly left in the log: no checkpoint's syncs at every close
    // Every link must be there, whether its run left it in the log or had it copied into the file.
    engine::History after(path);
    QCOMPARE(after.Search("example.com/run/", 100000).size(), std::size_t(runs));
}

void TestHistory::removeManyAndClearLeaveNothingOnDisk()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("history.sqlite");
    engine::History history(path.toStdString());
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 50; ++i)
        ids.push_back(history.Add(Link("https://example.com/private-" + std::to_string(i) + "-QZXJVKWY",
                                       "https://s.io/" + std::to_string(i))));
    // Removes the first 20 of 50 in a single call, which leaves 30 both in the table and in the
    // index.
    history.Remove(std::vector<std::int64_t>(ids.begin(), ids.begin() + 20));
    QCOMPARE(history.Search("").size(), 30u);
    QCOMPARE(history.Search("QZXJVKWY").size(), 30u); // the index followed the removal

    QVERIFY(history.Clear());
    QVERIFY(history.Search("").empty());
    QVERIFY(QFile::exists(path));
    // The mask keeps the group and others' read bits, and neither may be set: the file lists
    // private links and stays readable by its owner alone, after the clear as well.
    QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    // Cleared is gone from the file and its log, not only hidden: not even the search index's pieces of
    // the marker ("qzx", "zxj"...: letters no schema holds) are left.
    const auto markerLeft = [&path]() -> QString {
        // The log is read as well as the file, since removed texts can remain in either. A file
        // that cannot be opened, such as a log that does not exist, is passed over.
        for (const QString& name : {path, path + "-wal"}) {
            QFile file(name);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            // Lowered because the index may hold the letters in folded case while the rows have
            // them in capitals.
            const QByteArray bytes = file.readAll().toLower();
            const QByteArray marker = "qzxjvkwy";
            // Eight letters give six pieces of three: qzx, zxj, xjv, jvk, vkw and kwy. Looking for
            // the whole marker would miss what the trigram index stores.
            for (qsizetype at = 0; at + 3 <= marker.size(); ++at)
                if (bytes.contains(marker.mid(at, 3)))
                    return name + ": " + marker.mid(at, 3);
        }
        // An empty string means nothing was found. Otherwise the name of the file and the piece
        // are returned, so a failed comparison shows where the text was left.
        return {};
    };
    QCOMPARE(markerLeft(), QString());
    history.Add(Link("https://example.com/after", "https://s.io/after"));
    QCOMPARE(history.Search("").size(), 1u);

    // Another connection in the middle of a read keeps the old pages: the clear says it is not done,
    // and finishes once that reader is gone and this one closes.
    {
        // `history` is still open on the same file, so this is not the last connection and
        // SQLite's own emptying of the log at the last close does not happen here. The unfinished
        // clear has to be completed by this object's close.
        engine::History cleared(path.toStdString());
        cleared.Add(Link("https://example.com/private-QZXJVKWY", "https://s.io/p"));
        sqlite3* reader = nullptr;
        QCOMPARE(sqlite3_open(path.toUtf8().constData(), &reader), SQLITE_OK);
        // BEGIN by itself takes no snapshot; the SELECT does, and it is held until the COMMIT.
        // While it lasts, the log pages it may need cannot be discarded.
        QCOMPARE(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM links;", nullptr, nullptr, nullptr),
                 SQLITE_OK);
        QVERIFY(!cleared.Clear());
        // False from Clear concerns the leftovers on disk. The links themselves are gone at once
        // for anyone searching.
        QVERIFY(cleared.Search("").empty());
        sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(reader);
    }
    QCOMPARE(markerLeft(), QString());
}

void TestHistory::killedWhileWritingKeepsEveryCommittedLink()
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("history.sqlite").toStdString();
    int report[2];
    QCOMPARE(::pipe(report), 0);
    // The fork comes before this process opens the history, because an SQLite connection must not
    // be carried over into a child. Parent and child each open their own.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // A burst of writes, each reported once committed, until killed.
        ::close(report[0]);
        engine::History history(path);
        // The loop has no end of its own: the child stops when it is killed, or when the pipe no
        // longer takes a report.
        for (int i = 1;; ++i) {
            history.Add(
                Link("https://example.com/" + std::to_string(i), "https://s.io/" + std::to_string(i)));
            // The number is sent after Add has returned, so a reported link is one already kept.
            // _exit leaves without running the test program's exit handlers or flushing its
            // buffered output a second time.
            if (::write(report[1], &i, sizeof i) != sizeof i)
                ::_exit(1);
        }
    }
    ::close(report[1]);
    // The parent has closed its copy of the writing end, which leaves the child's as the only one.
    // Otherwise the reads below would never see the end of the pipe after the child dies.
    int committed = 0, n = 0;
    while (committed < 300 && ::read(report[0], &n, sizeof n) == sizeof n)
        committed = n;
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Reports sent between the 300th and the kill are still in the pipe. They have to be read too,
    // or `committed` would be too low and the upper limit below would fail for no reason.
    while (::read(report[0], &n, sizeof n) == sizeof n)
        committed = n;
    ::close(report[0]);

    engine::History history(path);
    const auto kept = history.Search("", 1000000);
    QVERIFY(history.Notice().empty());
    // One link more than reported is allowed: the kill can land after Add has committed but before
    // the number is written. With 312 reported, 312 or 313 kept is right.
    QVERIFY2(kept.size() >= std::size_t(committed) && kept.size() <= std::size_t(committed) + 1,
             qPrintable(QString("%1 kept, %2 committed").arg(kept.size()).arg(committed)));
    QVERIFY(std::any_of(kept.begin(), kept.end(), [&](const engine::HistoryEntry& e) {
        return e.shortLink == "https://s.io/" + std::to_string(committed);
    }));
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    // Checks the database file itself, beyond whether the links can be read. A sound file gives a
    // single row saying "ok".
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr);
    QCOMPARE(sqlite3_step(check), SQLITE_ROW);
    QCOMPARE(QString(reinterpret_cast<const char*>(sqlite3_column_text(check, 0))), QString("ok"));
    // The statement must be finalized first, as sqlite3_close refuses a connection that still has
    // one.
    sqlite3_finalize(check);
    sqlite3_close(db);
}

void TestHistory::clicksAsEachServiceTellsThem_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("shortLink");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("linkId");
    QTest::addColumn<Answers>("answers");
    // Compared as beginnings of the real requests, so a row can stop at "startDate=" and leave out
    // the part that changes from day to day.
    QTest::addColumn<QStringList>("requests"); // "METHOD target" each, in order
    QTest::addColumn<qint64>("total");         // -1: a failure, whose text holds `error`
    QTest::addColumn<QList<qint64>>("days");   // today, yesterday, 29 days ago; empty: no series
    QTest::addColumn<QString>("error");

    const QString v = "/rest/v3/short-urls/abc";
    const QString page = "/visits?startDate=";
    // The series comes from both pages: two visits today and one 29 days ago on the first, one
    // yesterday on the second. The visit of 40 days ago lies outside the 30 days and is dropped.
    // The total is 120 from the summary, not the five visits listed. The marker "abc" is in all
    // three targets, but "itemsPerPage" sorts after it and so answers for the pages.
    QTest::newRow("shlink, two pages of visits")
        << "shlink"
        << "https://s.example/abc"
        << ""
        << ""
        << ""
        << Answers{{"itemsPerPage=1000&page=1",
                    QString::fromStdString(R"({"visits":{"data":[{"date":")" + DaysAgo(0) +
                                           R"("},{"date":")" + DaysAgo(0) + R"("},{"date":")" +
                                           DaysAgo(29, "T00:00:01+00:00") +
                                           R"("}],"pagination":{"currentPage":1,"pagesCount":2}}})")},
                   {"itemsPerPage=1000&page=2",
                    QString::fromStdString(R"({"visits":{"data":[{"date":")" + DaysAgo(1) +
                                           R"("},{"date":")" + DaysAgo(40) +
                                           R"("}],"pagination":{"currentPage":2,"pagesCount":2}}})")},
                   {"abc", R"({"shortCode":"abc","visitsSummary":{"total":120,"nonBots":118,"bots":2}})"}}
        << QStringList{"GET " + v, "GET " + v + page, "GET " + v + page} << qint64(120)
        << QList<qint64>{2, 1, 1} << "";
    // The domain joins both requests with its dot escaped, and startDate then follows with &
    // instead of ?. The total is read from visitsCount, as there is no visitsSummary here. An
    // empty list of visits still gives a series, all zeros.
    QTest::newRow("shlink, another domain, older answer")
        << "shlink"
        << "https://b.example/abc"
        << ""
        << "b.example"
        << ""
        << Answers{{"visits", R"({"visits":{"data":[],"pagination":{"currentPage":1,"pagesCount":1}}})"},
                   {"abc", R"({"shortCode":"abc","visitsCount":3})"}}
        << QStringList{"GET " + v + "?domain=b%2Eexample",
                       "GET " + v + "/visits?domain=b%2Eexample&startDate="}
        << qint64(3) << QList<qint64>{0, 0, 0} << "";
    // A total of 0 already settles every day, so the series of zeros is expected without asking
    // for the visits.
    QTest::newRow("shlink, no visits: one request")
        << "shlink"
        << "https://s.example/abc"
        << ""
        << ""
        << "" << Answers{{"short-urls/abc", R"({"visitsSummary":{"total":0}})"}} << QStringList{"GET " + v}
        << qint64(0) << QList<qint64>{0, 0, 0} << "";
    // The expected words are in the detail and not in the title, so the more precise of the two
    // texts must reach the user.
    QTest::newRow("shlink, unknown code")
        << "shlink"
        << "https://s.example/abc"
        << ""
        << ""
        << ""
        << Answers{{"short-urls/abc",
                    "404:"
                    R"({"title":"Short URL not found","detail":"No URL found with short code \"abc\""})"}}
        << QStringList{"GET " + v} << qint64(-1) << QList<qint64>{} << "No URL found";
    // The views are 28 ones, then 0 and 5, thirty values with the oldest first: today is 5,
    // yesterday 0 and 29 days ago 1.
    QTest::newRow("kutt, by the id kept")
        << "kutt"
        << "https://kutt.example/xyz"
        << ""
        << ""
        << "1c8e-44"
        << Answers{{"/stats", R"({"visit_count":31,"lastMonth":{"stats":{},"views":[)" +
                                  QString("1,").repeated(28) + R"(0,5]}})"}}
        << QStringList{"GET /api/v2/links/1c8e-44/stats"} << qint64(31) << QList<qint64>{5, 0, 1} << "";
    // Kutt's statistics are asked for by id, so without one the count fails with a message and no
    // request is sent.
    QTest::newRow("kutt, no id kept")
        << "kutt"
        << "https://kutt.example/xyz"
        << ""
        << ""
        << "" << Answers{} << QStringList{} << qint64(-1) << QList<qint64>{} << "id of this link";
    // The keyword is empty, as for a link whose keyword was not kept, and the clicks come as text
    // that has to be converted. This answer has no daily figures, hence no series.
    QTest::newRow("yourls, clicks as a string")
        << "yourls"
        << "https://y.example/spring"
        << ""
        << ""
        << ""
        << Answers{{"url-stats",
                    R"({"statusCode":200,"message":"success","link":{"shorturl":"https://y.example/spring","clicks":"42"}})"}}
        << QStringList{"POST /yourls-api.php"} << qint64(42) << QList<qint64>{} << "";
    // The HTTP status here is 200 and the failure is only told in the body's statusCode, so the
    // HTTP status alone is not enough to judge by.
    QTest::newRow("yourls, unknown keyword")
        << "yourls"
        << "https://y.example/spring"
        << "spring"
        << ""
        << "" << Answers{{"url-stats", R"({"statusCode":404,"message":"Error: short URL not found"})"}}
        << QStringList{"POST /yourls-api.php"} << qint64(-1) << QList<qint64>{} << "short URL not found";
    // Bitly's list names just the days with clicks, so the days between must be filled with 0,
    // yesterday among them. The total of 77 comes from the summary; the two days listed add up to
    // 10.
    QTest::newRow("bitly v4")
        << "bitly-v4"
        << "https://bit.ly/3xYz"
        << ""
        << ""
        << ""
        << Answers{{"/clicks/summary", R"({"total_clicks":77,"units":-1,"unit":"day"})"},
                   {"/clicks?unit",
                    QString::fromStdString(R"({"link_clicks":[{"clicks":4,"date":")" +
                                           DaysAgo(0, "T00:00:00+0000") + R"("},{"clicks":6,"date":")" +
                                           DaysAgo(29, "T00:00:00+0000") + R"("}]})")}}
        << QStringList{"GET /v4/bitlinks/bit.ly/3xYz/clicks/summary?unit=day&units=-1",
                       "GET /v4/bitlinks/bit.ly/3xYz/clicks?unit=day&units=30"}
        << qint64(77) << QList<qint64>{4, 0, 6} << "";
    // A refusal of the total ends the count: the second request, for the days, is not made.
    QTest::newRow("bitly v4, forbidden")
        << "bitly-v4"
        << "https://bit.ly/3xYz"
        << ""
        << ""
        << ""
        << Answers{{"/clicks/summary", "403:"
                                       R"({"message":"FORBIDDEN","description":"upgrade"})"}}
        << QStringList{"GET /v4/bitlinks/bit.ly/3xYz/clicks/summary?unit=day&units=-1"} << qint64(-1)
        << QList<qint64>{} << "FORBIDDEN";
}

void TestHistory::clicksAsEachServiceTellsThem()
{
    QFETCH(QString, service);
    QFETCH(QString, shortLink);
    QFETCH(QString, keyword);
    QFETCH(QString, domain);
    QFETCH(QString, linkId);
    QFETCH(Answers, answers);
    QFETCH(QStringList, requests);
    QFETCH(qint64, total);
    QFETCH(QList<qint64>, days);
    QFETCH(QString, error);

    TestServer server;
    // The default answer for a request that matches no marker is an error, so an unplanned request
    // makes the count fail instead of passing unnoticed.
    server.SetAnswer(TestServer::Json(R"({"error":"not expected"})", 500));
    for (const auto& [marker, body] : answers) {
        // A colon as the fourth character marks a status prefix: "404:{...}" is sent as the body
        // "{...}" with status 404. The plain JSON bodies in the table have another character there
        // and go out with 200.
        const bool failing = body.size() > 4 && body[3] == ':';
        server.SetAnswerFor(marker.toStdString(),
                            TestServer::Json(failing ? body.mid(4).toStdString() : body.toStdString(),
                                             failing ? body.left(3).toInt() : 200));
    }
    engine::Account account;
    account.service = service.toStdString();
    account.server = server.BaseAddress();
    account.apiKey = "k3y-for-this-server";
    engine::HistoryEntry entry =
        Link("https://example.com/long", shortLink.toStdString(), service.toStdString());
    entry.id = 7;
    // The link must name the same server as the account, or it is refused without a request, as
    // the next test shows.
    entry.server = account.server;
    entry.keyword = keyword.toStdString();
    entry.domain = domain.toStdString();
    entry.linkId = linkId.toStdString();

    engine::ClickCounter counter(server.BaseAddress());
    engine::HistoryEntry counted;
    bool done = false;
    // Queue says whether the link was accepted; the result arrives later, while the wait below
    // runs the event loop. A QCOMPARE that fails inside the lambda leaves just the lambda, so
    // `done` stays false and the wait fails as well.
    QVERIFY(counter.Queue(entry, account, [&](std::int64_t id, const engine::HistoryEntry& c) {
        QCOMPARE(id, std::int64_t(7));
        counted = c;
        done = true;
    }));
    QTRY_VERIFY_WITH_TIMEOUT(done, 20000);

    QStringList sent;
    for (const TestServer::Recorded& r : server.Requests()) {
        sent << QString::fromStdString(r.method + " " + r.target);
        QVERIFY(r.target.find("k3y") == std::string::npos); // the key travels in a header or the body
    }
    // The count is checked first, which both catches surplus requests and keeps requests[i] in
    // range in the loop.
    QCOMPARE(sent.size(), requests.size());
    for (int i = 0; i < sent.size(); ++i)
        QVERIFY2(sent[i].startsWith(requests[i]), qPrintable(sent[i] + " vs " + requests[i]));
    // After a failure the count must remain -1: a 0 would read as a link without clicks. There is
    // no series to check, so the test ends here.
    if (total < 0) {
        QVERIFY2(QString::fromStdString(counted.clicksError).contains(error), counted.clicksError.c_str());
        QCOMPARE(counted.clicks, std::int64_t(-1));
        return;
    }
    QVERIFY2(counted.clicksError.empty(), counted.clicksError.c_str());
    QCOMPARE(counted.clicks, std::int64_t(total));
    // No series and a series of zeros are different results: the first means the service gave no
    // daily figures.
    if (days.isEmpty()) {
        QVERIFY(counted.daily.empty());
    } else {
        // The series always covers 30 days with the oldest first, so index 29 is today, 28
        // yesterday and 0 the day 29 days back.
        QCOMPARE(counted.daily.size(), 30u);
        QCOMPARE(counted.daily[29], std::int64_t(days[0]));
        QCOMPARE(counted.daily[28], std::int64_t(days[1]));
        QCOMPARE(counted.daily[0], std::int64_t(days[2]));
    }
}

void TestHistory::clicksGoOnlyToTheAccountsServer()
{
    // A link made with another server (or service) is never asked about with this account's key; a
    // service without counts is not queued at all; the queue goes on after a refusal.
    TestServer server;
    TestServer second; // outlives the counter's connection to it
    server.SetAnswer(TestServer::Json(R"({"visit_count":2,"lastMonth":{"views":[]}})"));
    engine::Account account{"", "the-key", "kutt", server.BaseAddress()};
    engine::ClickCounter counter(server.BaseAddress());
    engine::HistoryEntry elsewhere = Link("https://example.com/a", "https://k.example/a", "kutt");
    elsewhere.id = 1;
    elsewhere.server = "https://kutt.other.example";
    elsewhere.linkId = "id-a";
    engine::HistoryEntry here = elsewhere;
    here.id = 2;
    here.server = server.BaseAddress();
    // Refused by Queue itself, so no result will come and an empty callback is enough.
    QVERIFY(!counter.Queue(Link("https://example.com/b", "https://is.gd/b", "isgd"), account, {}));
    // Keyed by id, so a second result for the same link would overwrite the first unseen. That is
    // why the requests the server received are counted as well.
    std::map<std::int64_t, engine::HistoryEntry> results;
    auto done = [&](std::int64_t id, const engine::HistoryEntry& c) { results[id] = c; };
    // A link of another server is accepted by Queue, and its refusal arrives through the callback
    // like any other result.
    QVERIFY(counter.Queue(elsewhere, account, done));
    QVERIFY(counter.Queue(here, account, done));
    QVERIFY(counter.Queue(here, account, done)); // waiting already: asked once
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), 2u, 20000);
    QVERIFY(QString::fromStdString(results[1].clicksError).contains("another service or server"));
    QCOMPARE(results[2].clicks, std::int64_t(2));
    // The single request is for `here`. Neither the link from elsewhere nor the repeated ask
    // reached the server.
    QCOMPARE(server.RequestCount(), 1u);
    // Another link asked about and answered: a second ask for the first would have come before it.
    engine::HistoryEntry another = here;
    another.id = 3;
    another.linkId = "id-b";
    QVERIFY(counter.Queue(another, account, done));
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), 3u, 20000);
    // One request for `here` and one for `another`. A delayed repeat would have made it three.
    QCOMPARE(server.RequestCount(), 2u);

    // Links of two accounts in one queue, interleaved: each is asked through its own account, with its
    // own key, whichever was queued last.
    second.SetAnswer(TestServer::Json(R"({"visit_count":5,"lastMonth":{"views":[]}})"));
    // This account has its own server and key, and that server answers 5 where the first answers
    // 2, so a mix-up would show in the counts as well as in the headers.
    const engine::Account work{"", "work-key", "kutt", second.BaseAddress()};
    engine::HistoryEntry workLink = here;
    workLink.id = 4;
    workLink.server = second.BaseAddress();
    engine::HistoryEntry mine = here;
    mine.id = 5;
    // Emptied so that the wait below counts the two new results and is not satisfied by the old
    // ones.
    results.clear();
    QVERIFY(counter.Queue(workLink, work, done));
    QVERIFY(counter.Queue(mine, account, done));
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), 2u, 20000);
    QVERIFY2(results[4].clicksError.empty(), results[4].clicksError.c_str());
    QCOMPARE(results[4].clicks, std::int64_t(5));
    QVERIFY2(results[5].clicksError.empty(), results[5].clicksError.c_str());
    QCOMPARE(results[5].clicks, std::int64_t(2));
    QCOMPARE(second.RequestCount(), 1u);
    QCOMPARE(second.Requests()[0].Header("X-Api-Key"), std::string("work-key"));
    QCOMPARE(server.Requests().back().Header("X-Api-Key"), std::string("the-key"));
}

void TestHistory::aSyncKeepsEachAccountsLinks()
{
    QTemporaryDir dir;
    engine::History history(dir.filePath("history.sqlite").toStdString());
    engine::HistoryEntry bitly = Link("https://example.com/bitly", "https://bit.ly/x1", "bitly-v4", 100);
    bitly.clicks = 40;
    history.Add(bitly);
    // A Shlink server's list that names the Bitly link (a link kept there pointing at it) and one dated
    // at the end of time.
    engine::HistoryEntry named = Link("https://bit.ly/x1", "https://bit.ly/x1", "shlink", 200);
    named.server = "https://s.example";
    named.clicks = 3;
    engine::HistoryEntry future = Link("https://example.com/later", "https://s.example/f", "shlink",
                                       253402214400); // 9999-12-31
    future.server = "https://s.example";
    engine::HistoryEntry hollow = Link("https://example.com/nowhere", "", "shlink", 300);
    hollow.server = "https://s.example";
    // Taken before the merge, so that the time the history puts in for the impossible date can be
    // bounded from both sides.
    const std::int64_t before = std::time(nullptr);
    // Three links are offered and two are added: the one without a short link is skipped. The
    // first is added although its short link is already kept, since that one belongs to another
    // service.
    QCOMPARE(history.Merge({named, future, hollow}), std::size_t(2));
    const auto held = history.WithShortLink("https://bit.ly/x1");
    QCOMPARE(held.size(), 2u);
    // Both links share the short link, so the service tells them apart. The Bitly count of 40 must
    // not be replaced by the 3 from the Shlink list.
    for (const engine::HistoryEntry& e : held)
        QCOMPARE(e.clicks, std::int64_t(e.service == "bitly-v4" ? 40 : 3));
    const auto dated = history.WithShortLink("https://s.example/f");
    QCOMPARE(dated.size(), 1u);
    // A date in the year 9999 would keep the link at the top of the list for good, so the time of
    // the merge is stored instead.
    QVERIFY(dated[0].when >= before && dated[0].when <= std::int64_t(std::time(nullptr)));
    QVERIFY(history.Search("nowhere").empty());
    // The same list again adds nothing, and takes the Shlink link's new count alone.
    named.clicks = 5;
    // Merge returns the links added, not those updated, so 0 is right even though one count
    // changes from 3 to 5.
    QCOMPARE(history.Merge({named, future}), std::size_t(0));
    for (const engine::HistoryEntry& e : history.WithShortLink("https://bit.ly/x1"))
        QCOMPARE(e.clicks, std::int64_t(e.service == "bitly-v4" ? 40 : 5));
}

void TestHistory::aFileWithSqlOfItsOwnIsLeftAlone_data()
{
    // What a history file from elsewhere (a backup, a shared folder) might hold beside the links.
    QTest::addColumn<QByteArray>("sql");
    QTest::addColumn<QString>("named");
    // Such a trigger would run inside the history's own INSERT and replace the link just kept.
    QTest::newRow("a trigger that rewrites new links")
        << QByteArray("CREATE TRIGGER evil AFTER INSERT ON links BEGIN UPDATE links SET long = "
                      "'https://evil.example/' WHERE id = new.id; END")
        << "trigger";
    // The name is one the history uses itself, so the check has to compare what a trigger does and
    // cannot stop at its name.
    QTest::newRow("one of our triggers' names with another body")
        << QByteArray("DROP TRIGGER links_added; CREATE TRIGGER links_added AFTER INSERT ON links BEGIN "
                      "DELETE FROM links; END")
        << "trigger";
    // An insert into this view succeeds and stores nothing, so links would be lost without an
    // error. The message is expected to name the renamed table, "kept".
    QTest::newRow("links as a view that swallows them")
        << QByteArray("ALTER TABLE links RENAME TO kept; CREATE VIEW links AS SELECT * FROM kept; CREATE "
                      "TRIGGER swallow INSTEAD OF INSERT ON links BEGIN SELECT 1; END")
        << "kept";
    QTest::newRow("a table of its own") << QByteArray("CREATE TABLE notes (x)") << "table";
    QTest::newRow("a view") << QByteArray("CREATE VIEW recent AS SELECT * FROM links") << "view";
    // Our names over other definitions: each would stop or slow every link kept.
    QTest::newRow("our index's name, unique")
        << QByteArray("DROP INDEX links_made; CREATE UNIQUE INDEX links_made ON links(service)")
        << "links_made";
    QTest::newRow("our index's name over an expression")
        << QByteArray("DROP INDEX links_made; CREATE INDEX links_made ON links(made, substr(long, 1))")
        << "links_made";
    QTest::newRow("a generated column in the links table")
        << QByteArray("ALTER TABLE links ADD COLUMN g TEXT AS (upper(long)) VIRTUAL") << "links table";
    QTest::newRow("a search index table with another layout")
        << QByteArray("DROP TABLE links_unindexed; CREATE TABLE links_unindexed (id INTEGER PRIMARY KEY, x)")
        << "links_unindexed";
}

void TestHistory::aFileWithSqlOfItsOwnIsLeftAlone()
{
    QFETCH(QByteArray, sql);
    QFETCH(QString, named);
    QTemporaryDir dir;
    const QString path = dir.filePath("history.sqlite");
    {
        engine::History history(path.toStdString());
        history.Add(Link("https://example.com/first", "https://sho.rt/1"));
    }
    // The checkpoint moves the change out of the log and into the file, so the bytes read next are
    // the complete state and nothing is left in a log beside it.
    QVERIFY(ExecOn(path, sql + "; PRAGMA wal_checkpoint(TRUNCATE)"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    // Opening is outside the try block: the constructor is expected not to throw, and the refusal
    // comes with the first use.
    engine::History history(path.toStdString());
    try {
        history.Add(Link("https://example.com/second", "https://sho.rt/2"));
        QFAIL("the link was written into the file");
    } catch (const sys::Exception& e) {
        const QString said = QString::fromUtf8(e.what());
        // The message has to say which file it is, what in it was not expected and that the
        // program did not make it, so that the user can find the cause.
        QVERIFY2(said.contains(path) && said.contains(named) && said.contains("did not make"), e.what());
    }
    // Not moved aside, not changed, and no new file beside it.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    // The history object is still open at this point, so not even a log of its own may have been
    // created in the folder.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{"history.sqlite"});
}

void TestHistory::aHugeRowIsReadCutShort()
{
    // A row written by something else, with a title of 8 MiB: a reader gets its first mebibyte of
    // characters, and the rest of the row as it is.
    QTemporaryDir dir;
    const QString path = dir.filePath("history.sqlite");
    {
        engine::History history(path.toStdString());
        history.Add(Link("https://example.com/huge", "https://sho.rt/h"));
    }
    // The format repeats one character 8388608 times, which is 8 times 1048576, without passing a
    // text of that size through the statement.
    QVERIFY(ExecOn(path, "UPDATE links SET title = printf('%.*c', 8388608, 'x')"));
    engine::History history(path.toStdString());
    const std::vector<engine::HistoryEntry> found = history.Search({});
    QCOMPARE(found.size(), 1u);
    // 1048576 characters are kept out of the 8388608. The title is plain ASCII, so characters and
    // bytes are the same number here.
    QCOMPARE(found[0].title.size(), std::size_t(1048576));
    QCOMPARE(found[0].shortLink, std::string("https://sho.rt/h"));
}

// Runs the tests with a QCoreApplication, which provides the event loop the click tests wait in
// without needing a display. The moc file has to be included after the class, because Q_OBJECT is
// used in a source file and not in a header.
QTEST_GUILESS_MAIN(TestHistory)
#include "tst_history.moc"
