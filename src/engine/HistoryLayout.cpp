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

// The search index and the triggers that keep it, as this program writes them. A history file is the
// user's, but it may come from anywhere (a backup, a shared folder): what its schema would run on each
// link written is checked against these before anything else is done with the file.
// Layouts 2 to 4 indexed the link's own texts; layout 5 its tags too.
constexpr const char* kTextIndexV2 =
    "CREATE VIRTUAL TABLE links_text USING fts5(long, short, keyword, title, "
    "content='links', content_rowid='id', tokenize='trigram')";
constexpr const char* kTextIndex = "CREATE VIRTUAL TABLE links_text USING fts5(long, short, keyword, title, "
                                   "tags, content='links', content_rowid='id', tokenize='trigram')";
// Layout 2 and 3: each link indexed as it is kept.
constexpr const char* kAddedV2 = "CREATE TRIGGER links_added AFTER INSERT ON links BEGIN INSERT INTO "
                                 "links_text(rowid, long, short, keyword, title) VALUES (new.id, new.long, "
                                 "new.short, new.keyword, new.title); END";
constexpr const char* kRemovedV2 =
    "CREATE TRIGGER links_removed AFTER DELETE ON links BEGIN INSERT INTO links_text(links_text, rowid, "
    "long, "
    "short, keyword, title) VALUES ('delete', old.id, old.long, old.short, old.keyword, old.title); END";
constexpr const char* kChangedV2 =
    "CREATE TRIGGER links_changed AFTER UPDATE OF long, short, keyword, title ON links BEGIN INSERT INTO "
    "links_text(links_text, rowid, long, short, keyword, title) VALUES ('delete', old.id, old.long, "
    "old.short, "
    "old.keyword, old.title); INSERT INTO links_text(rowid, long, short, keyword, title) VALUES (new.id, "
    "new.long, new.short, new.keyword, new.title); END";
// Layout 4 on: links wait for the next search to be indexed.
constexpr const char* kAdded = "CREATE TRIGGER links_added AFTER INSERT ON links BEGIN INSERT OR IGNORE INTO "
                               "links_unindexed(id) VALUES (new.id); END";
// Only what the index holds is taken out of it: a delete marker for a row it never held would damage it.
constexpr const char* kRemovedV4 =
    "CREATE TRIGGER links_removed AFTER DELETE ON links BEGIN INSERT INTO links_text(links_text, rowid, "
    "long, "
    "short, keyword, title) SELECT 'delete', old.id, old.long, old.short, old.keyword, old.title WHERE NOT "
    "EXISTS (SELECT 1 FROM links_unindexed WHERE id = old.id); DELETE FROM links_unindexed WHERE id = "
    "old.id; "
    "END";
constexpr const char* kChangedV4 =
    "CREATE TRIGGER links_changed AFTER UPDATE OF long, short, keyword, title ON links WHEN NOT EXISTS "
    "(SELECT "
    "1 FROM links_unindexed WHERE id = old.id) BEGIN INSERT INTO links_text(links_text, rowid, long, short, "
    "keyword, title) VALUES ('delete', old.id, old.long, old.short, old.keyword, old.title); INSERT INTO "
    "links_text(rowid, long, short, keyword, title) VALUES (new.id, new.long, new.short, new.keyword, "
    "new.title); END";
constexpr const char* kRemoved =
    "CREATE TRIGGER links_removed AFTER DELETE ON links BEGIN INSERT INTO links_text(links_text, rowid, "
    "long, "
    "short, keyword, title, tags) SELECT 'delete', old.id, old.long, old.short, old.keyword, old.title, "
    "old.tags WHERE NOT EXISTS (SELECT 1 FROM links_unindexed WHERE id = old.id); DELETE FROM "
    "links_unindexed WHERE id = old.id; END";
constexpr const char* kChanged =
    "CREATE TRIGGER links_changed AFTER UPDATE OF long, short, keyword, title, tags ON links WHEN NOT EXISTS "
    "(SELECT 1 FROM links_unindexed WHERE id = old.id) BEGIN INSERT INTO links_text(links_text, rowid, long, "
    "short, keyword, title, tags) VALUES ('delete', old.id, old.long, old.short, old.keyword, old.title, "
    "old.tags); INSERT INTO links_text(rowid, long, short, keyword, title, tags) VALUES (new.id, new.long, "
    "new.short, new.keyword, new.title, new.tags); END";

// The links table as the first layout made it, and the columns each later layout added, in order;
// SQLite keeps the table's text with each added column written before its closing parenthesis.
constexpr const char* kLinksColumns = "id INTEGER PRIMARY KEY, made INTEGER NOT NULL, long TEXT NOT NULL, "
                                      "short TEXT NOT NULL, service TEXT NOT NULL, server TEXT NOT NULL, "
                                      "keyword TEXT NOT NULL, title TEXT NOT NULL, domain TEXT NOT NULL";
constexpr std::array<const char*, 9> kAddedColumns = {
    "link_id TEXT NOT NULL DEFAULT ''",      "clicks INTEGER NOT NULL DEFAULT -1", // layout 2
    "daily TEXT NOT NULL DEFAULT ''",        "clicks_when INTEGER NOT NULL DEFAULT 0",
    "clicks_error TEXT NOT NULL DEFAULT ''",
    "tags TEXT NOT NULL DEFAULT ''", // layout 3
    "expires INTEGER NOT NULL DEFAULT 0",    "from_server INTEGER NOT NULL DEFAULT 0",
    "account TEXT NOT NULL DEFAULT ''", // layout 6
};
constexpr std::size_t kLayout2Columns = 5; // the added columns of layout 2, then 3 of layout 3
constexpr std::size_t kLayout3Columns = 8;

// Whether `sql` is the links table of some layout, word for word.
bool OurLinksTable(const std::string& sql)
{
    std::string ours = std::string("CREATE TABLE links (") + kLinksColumns;
    for (std::size_t added = 0;; ++added) {
        if (sql == ours + ")")
            return true;
        if (added == kAddedColumns.size())
            return false;
        ours += std::string(", ") + kAddedColumns[added];
    }
}

// The other tables and the indexes, by name, as this program or SQLite (the search index's own tables,
// which FTS5 makes) writes them. A name alone proves nothing: an index of that name may be unique, or
// compute an expression on every row kept.
const std::pair<const char*, const char*> kOurTablesAndIndexes[] = {
    {"links_unindexed", "CREATE TABLE links_unindexed (id INTEGER PRIMARY KEY)"},
    {"links_text_data", "CREATE TABLE 'links_text_data'(id INTEGER PRIMARY KEY, block BLOB)"},
    {"links_text_idx",
     "CREATE TABLE 'links_text_idx'(segid, term, pgno, PRIMARY KEY(segid, term)) WITHOUT ROWID"},
    {"links_text_docsize", "CREATE TABLE 'links_text_docsize'(id INTEGER PRIMARY KEY, sz BLOB)"},
    {"links_text_config", "CREATE TABLE 'links_text_config'(k PRIMARY KEY, v) WITHOUT ROWID"},
    {"links_made", "CREATE INDEX links_made ON links(made)"},
    {"links_short", "CREATE INDEX links_short ON links(short)"},
    // SQLite's own: the statistics ANALYZE keeps.
    {"sqlite_stat1", "CREATE TABLE sqlite_stat1(tbl,idx,stat)"},
    {"sqlite_stat4", "CREATE TABLE sqlite_stat4(tbl,idx,neq,nlt,ndlt,sample)"},
};

// Why the schema object (type, name, sql) is not one this program made, or "".
std::string Foreign(const std::string& type, const std::string& name, const std::string& sql)
{
    // The index SQLite makes for a primary key or a unique column of its own has no text.
    if (type == "index" && name.rfind("sqlite_autoindex_", 0) == 0 && sql.empty())
        return {};
    if (type == "table" && name == "links_text")
        return sql == kTextIndex || sql == kTextIndexV2 ? std::string()
                                                        : "a search index Snipwell did not make";
    if (type == "table" && name == "links")
        return OurLinksTable(sql) ? std::string() : "a links table Snipwell did not make";
    if (type == "table" || type == "index") {
        for (const auto& [known, text] : kOurTablesAndIndexes)
            if (name == known)
                return sql == text ? std::string()
                                   : "a " + type + " " + sys::Printable(name) + " that Snipwell did not make";
        return "a" + std::string(type == "index" ? "n " : " ") + type + " Snipwell did not make (" +
               sys::Printable(name) + ")";
    }
    if (type == "trigger") {
        const auto among = [&sql](std::initializer_list<const char*> known) {
            return std::any_of(known.begin(), known.end(), [&sql](const char* k) { return sql == k; });
        };
        const bool ours = (name == "links_added" && among({kAdded, kAddedV2})) ||
                          (name == "links_removed" && among({kRemoved, kRemovedV4, kRemovedV2})) ||
                          (name == "links_changed" && among({kChanged, kChangedV4, kChangedV2}));
        return ours ? std::string() : "a trigger Snipwell did not make (" + sys::Printable(name) + ")";
    }
    return "a " + sys::Printable(type) + " Snipwell did not make (" + sys::Printable(name) + ")";
}

} // namespace

void History::OpenFresh()
{
    // A new user's settings folder (and ~/.config itself) may not be there before the first link.
    if (const auto slash = path_.rfind('/'); slash != std::string::npos && slash > 0)
        sys::MakePrivateFolder(path_.substr(0, slash));
    // Created 0600 before SQLite opens it: the links a user made are nobody else's business. A file an
    // older build or a copy left readable to others is closed to them now. An existing file is never
    // opened and closed here: closing any descriptor of it would drop the locks another connection of
    // this process holds on it (the bulk window's beside the strip's), and that connection would then
    // fail with a disk I/O error.
    if (const sys::FileStatus there = sys::StatusOf(path_, sys::Links::Examine); !there.Found()) {
        try {
            sys::CreatePrivateFile(path_);
        } catch (const std::exception& e) {
            throw sys::Exception(
                Said(QT_TRANSLATE_NOOP("engine", "Cannot create %1: %2"), {path_, e.what()}));
        }
    } else if (there.kind == sys::FileStatus::Kind::Regular && there.ours && there.othersUse) {
        // The folder is the user's own (MakePrivateFolder): nobody can swap the file for a link meanwhile.
        sys::CloseToOthers(path_);
    }
    if (Sql().open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) !=
        SQLITE_OK) {
        const std::string why = db_ ? Sql().errmsg(db_) : "out of memory";
        Sql().close(db_);
        db_ = nullptr;
        throw sys::Exception(Said(QT_TRANSLATE_NOOP("engine", "Cannot open %1: %2"), {path_, why}));
    }
    Sql().busy_timeout(db_, 5000);
    // The file's schema is data, not code of ours, until CheckSchema has found nothing in it that we
    // did not write: until then SQL functions and virtual tables it names run only where harmless. And
    // nothing done through this connection can write the file's structure directly.
    Sql().db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    Sql().db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
}

void History::CheckSchema()
{
    Statement objects(db_, "SELECT type, name, sql FROM sqlite_master");
    while (objects.Step() == SQLITE_ROW)
        if (const std::string why = Foreign(objects.Text(0), objects.Text(1), objects.Text(2)); !why.empty())
            throw sys::Exception("it holds " + why + ", so it is left as it is and keeps no link");
}

void History::Prepare()
{
    // Looked at before anything is written: a file that is not ours stays exactly as it was.
    if (UserVersion() > kSchemaVersion)
        throw NewerLayout();
    CheckSchema();
    Exec("PRAGMA journal_mode=WAL");
    // In WAL mode NORMAL syncs at checkpoints only: a killed process still loses nothing committed,
    // and a bulk command-line run is not held up by an fsync per link. Only a power cut may cost
    // the last links made.
    Exec("PRAGMA synchronous=NORMAL");
    if (UserVersion() < kSchemaVersion) {
        Migrate();
        CheckSchema();
    }
    // Every trigger is now one of ours, word for word, and ours keep the search index (a virtual table,
    // which SQLite lets an untrusted schema's triggers touch no more).
    Sql().db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 1, nullptr);
    // A damaged file fails here at the latest: the table's last page is read, as each write reads it,
    // and nothing more, so that a run that keeps one link does not walk a million of them first.
    Exec("SELECT max(id) FROM links");
    if (!checkpointAtClose_)
        LeaveLogAtClose();
}

void History::LeaveLogAtClose()
{
    checkpointAtClose_ = false;
    if (!db_)
        return;
    Sql().db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // The next process that opens the file first reads the whole log to index it: a short log keeps
    // that cheap, and is copied into the file (with its syncs) once in some dozens of runs, at the
    // close. The hook takes the place of SQLite's own checkpoint at a commit, which it still does for
    // a long run at SQLite's length, and keeps the log's length for the close.
    Sql().wal_hook(
        db_,
        [](void* self, sqlite3* db, const char* name, int frames) {
            static_cast<History*>(self)->logFrames_ = frames;
            if (frames >= kLogFramesInRun)
                Sql().wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            return SQLITE_OK;
        },
        this);
}

void History::MoveAside(const std::string& why)
{
    // Kept for the user (or a newer build) to look at, never deleted, emptied or renamed over.
    const std::string base = path_ + ".broken-" + Stamp();
    std::string aside = base;
    const auto cannot = [&](const std::string& reason) {
        return sys::Exception(
            Said(QT_TRANSLATE_NOOP("engine", "The history %1 cannot be used (%2) and cannot be "
                                             "moved aside: %3"),
                 {path_, why, reason}));
    };
    for (int n = 2;; ++n) {
        try {
            if (sys::RenameExclusive(path_, aside) == sys::Renamed::Done)
                break;
        } catch (const std::exception& e) {
            throw cannot(e.what());
        }
        if (n > 100)
            throw cannot(std::strerror(EEXIST));
        aside = base + "-" + std::to_string(n);
    }
    for (const char* suffix : {"-wal", "-shm"}) {
        try {
            sys::RenameExclusive(path_ + suffix, aside + suffix);
        } catch (const std::exception&) {
            // Only what SQLite had under way: missing when it had nothing.
        }
    }
    notice_ =
        Said(QT_TRANSLATE_NOOP("engine", "The history %1 could not be used (%2). It was kept as %3, and a "
                                         "new history was started."),
             {path_, why, aside});
}

void History::Open()
{
    if (db_)
        return;
    // One file moved aside at the most: a new file that fails as well says so instead of going round.
    for (bool movedAside = false;; movedAside = true) {
        OpenFresh();
        try {
            Prepare();
            return;
        } catch (const std::exception& e) {
            Sql().close(db_);
            db_ = nullptr;
            const auto* sqlite = dynamic_cast<const SqliteError*>(&e);
            const bool unusable = dynamic_cast<const NewerLayout*>(&e) || (sqlite && sqlite->Damaged());
            if (!unusable || movedAside)
                throw sys::Exception(Said(
                    QT_TRANSLATE_NOOP("engine", "The history %1 cannot be used now: %2"), {path_, e.what()}));
            MoveAside(e.what());
        }
    }
}

int History::UserVersion()
{
    Statement version(db_, "PRAGMA user_version");
    return version.Step() == SQLITE_ROW ? int(version.Int(0)) : -1;
}

void History::Migrate()
{
    // Another process may be migrating the same file: the write lock first, then a fresh look.
    Exec("BEGIN IMMEDIATE");
    try {
        const int found = UserVersion();
        if (found > kSchemaVersion)
            throw NewerLayout();
        if (found < 1) {
            Exec((std::string("CREATE TABLE IF NOT EXISTS links (") + kLinksColumns + ")").c_str());
            Exec("CREATE INDEX IF NOT EXISTS links_made ON links(made)");
        }
        const auto addColumns = [this](std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i)
                Exec((std::string("ALTER TABLE links ADD COLUMN ") + kAddedColumns[i]).c_str());
        };
        if (found < 2)
            addColumns(0, kLayout2Columns);
        if (found < 3) {
            addColumns(kLayout2Columns, kLayout3Columns);
            // A sync looks up every listed link by its short link.
            Exec("CREATE INDEX IF NOT EXISTS links_short ON links(short)");
        }
        if (found < 4) {
            // The trigram index is what made keeping a link cost ten times the row itself: a bulk run
            // now only notes which rows wait for it, and the first search indexes them in one go.
            Exec("CREATE TABLE IF NOT EXISTS links_unindexed (id INTEGER PRIMARY KEY)");
        }
        if (found < 5) {
            // Substring search over 100,000 links as the user types, tags included as the window shows
            // them: a trigram index kept by triggers (it holds no copy of the text, only the index). An
            // older index is dropped rather than rebuilt here: opening the file stays quick however many
            // links it holds, and the first search indexes them, as it does after a bulk run.
            for (const char* trigger : {"links_added", "links_removed", "links_changed"})
                Exec((std::string("DROP TRIGGER IF EXISTS ") + trigger).c_str());
            Exec("DROP TABLE IF EXISTS links_text");
            Exec(kTextIndex);
            Exec("INSERT OR IGNORE INTO links_unindexed(id) SELECT id FROM links");
            Exec(kAdded);
            Exec(kRemoved);
            Exec(kChanged);
        }
        if (found < 6)
            addColumns(kLayout3Columns, kAddedColumns.size());
        Exec("PRAGMA user_version=6");
        Exec("COMMIT");
    } catch (...) {
        Sql().exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

} // namespace engine
