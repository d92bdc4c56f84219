// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/History.h"

#include "engine/Language.h"
#include "engine/services/LinkService.h"
#include "system/AtomicFile.h"
#include "system/FileSystem.h"
#include "system/SharedLibrary.h"
#include "system/SysUtils.h"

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

namespace
{

// libsqlite3 is opened at the history's first use, as libcurl is at the first request: a window that
// has made no link yet, and a command-line run with the history off, never load it.
struct SqliteApi {
    decltype(&::sqlite3_bind_int64) bind_int64;
    decltype(&::sqlite3_bind_text) bind_text;
    decltype(&::sqlite3_busy_timeout) busy_timeout;
    decltype(&::sqlite3_close) close;
    decltype(&::sqlite3_column_bytes) column_bytes;
    decltype(&::sqlite3_column_int64) column_int64;
    decltype(&::sqlite3_column_text) column_text;
    decltype(&::sqlite3_db_config) db_config;
    decltype(&::sqlite3_errmsg) errmsg;
    decltype(&::sqlite3_exec) exec;
    decltype(&::sqlite3_extended_errcode) extended_errcode;
    decltype(&::sqlite3_finalize) finalize;
    decltype(&::sqlite3_free) free;
    decltype(&::sqlite3_last_insert_rowid) last_insert_rowid;
    decltype(&::sqlite3_open_v2) open_v2;
    decltype(&::sqlite3_prepare_v2) prepare_v2;
    decltype(&::sqlite3_progress_handler) progress_handler;
    decltype(&::sqlite3_reset) reset;
    decltype(&::sqlite3_step) step;
    decltype(&::sqlite3_wal_checkpoint_v2) wal_checkpoint_v2;
    decltype(&::sqlite3_wal_hook) wal_hook;
};

const SqliteApi& Sql()
{
    static const SqliteApi api = [] {
        static sys::SharedLibrary library(sys::SharedLibrary::Known::Sqlite);
        SqliteApi a{};
        library.Resolve(a.bind_int64, "sqlite3_bind_int64");
        library.Resolve(a.bind_text, "sqlite3_bind_text");
        library.Resolve(a.busy_timeout, "sqlite3_busy_timeout");
        library.Resolve(a.close, "sqlite3_close");
        library.Resolve(a.column_bytes, "sqlite3_column_bytes");
        library.Resolve(a.column_int64, "sqlite3_column_int64");
        library.Resolve(a.column_text, "sqlite3_column_text");
        library.Resolve(a.db_config, "sqlite3_db_config");
        library.Resolve(a.errmsg, "sqlite3_errmsg");
        library.Resolve(a.exec, "sqlite3_exec");
        library.Resolve(a.extended_errcode, "sqlite3_extended_errcode");
        library.Resolve(a.finalize, "sqlite3_finalize");
        library.Resolve(a.free, "sqlite3_free");
        library.Resolve(a.last_insert_rowid, "sqlite3_last_insert_rowid");
        library.Resolve(a.open_v2, "sqlite3_open_v2");
        library.Resolve(a.prepare_v2, "sqlite3_prepare_v2");
        library.Resolve(a.progress_handler, "sqlite3_progress_handler");
        library.Resolve(a.reset, "sqlite3_reset");
        library.Resolve(a.step, "sqlite3_step");
        library.Resolve(a.wal_checkpoint_v2, "sqlite3_wal_checkpoint_v2");
        library.Resolve(a.wal_hook, "sqlite3_wal_hook");
        return a;
    }();
    return api;
}

// What SQLite said, with its result code: only a file SQLite finds damaged or not a database at all is
// ever moved aside, never one that a full disk, a lock or a missing permission keeps from use.
class SqliteError : public sys::Exception
{
public:
    SqliteError(const std::string& what, int code) : sys::Exception(what), code_(code) {}
    bool Damaged() const
    {
        const int primary = code_ & 0xff;
        return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
    }

private:
    int code_;
};

// A layout this build cannot read: kept for the newer build that wrote it.
class NewerLayout : public sys::Exception
{
public:
    NewerLayout() : sys::Exception("it was written by a newer version of Snipwell") {}
};

[[noreturn]] void Fail(sqlite3* db, const std::string& why)
{
    throw SqliteError("History: " + why, Sql().extended_errcode(db));
}

std::string Stamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &utc);
    return text;
}

// Tags are kept one a line: a tag holds no line break (the services refuse control characters).
std::string JoinTags(const std::vector<std::string>& tags)
{
    std::string joined;
    for (const std::string& tag : tags)
        joined += (joined.empty() ? "" : "\n") + tag;
    return joined;
}

std::vector<std::string> SplitTags(const std::string& joined)
{
    std::vector<std::string> tags;
    for (std::size_t at = 0; at < joined.size();) {
        const std::size_t end = std::min(joined.find('\n', at), joined.size());
        tags.push_back(joined.substr(at, end - at));
        at = end + 1;
    }
    return tags;
}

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

// A row's texts are read a mebibyte of characters at most each: no link or title that a service takes
// comes near that, and a file from elsewhere with a row of hundreds of megabytes then costs a reader one
// read of that row by SQLite, not several copies of it.
constexpr const char* kColumns =
    "SELECT id, made, substr(long, 1, 1048576), substr(short, 1, 1048576), substr(service, 1, 1048576), "
    "substr(server, 1, 1048576), substr(keyword, 1, 1048576), substr(title, 1, 1048576), "
    "substr(domain, 1, 1048576), substr(link_id, 1, 1048576), clicks, substr(daily, 1, 1048576), "
    "clicks_when, "
    "substr(clicks_error, 1, 1048576), substr(tags, 1, 1048576), expires, from_server, "
    "substr(account, 1, 1048576) FROM links ";

} // namespace

// A prepared statement that finalises itself.
class History::Statement
{
public:
    Statement(sqlite3* db, const char* sql)
    {
        if (Sql().prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            Fail(db, Sql().errmsg(db));
    }
    ~Statement() { Sql().finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    void Bind(int index, const std::string& text)
    {
        Sql().bind_text(stmt_, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
    }
    void Bind(int index, std::int64_t value) { Sql().bind_int64(stmt_, index, value); }
    int Step() { return Sql().step(stmt_); }
    std::string Text(int column) const
    {
        const auto* text = reinterpret_cast<const char*>(Sql().column_text(stmt_, column));
        return text ? std::string(text, std::size_t(Sql().column_bytes(stmt_, column))) : std::string();
    }
    std::int64_t Int(int column) const { return Sql().column_int64(stmt_, column); }
    void Reset() { Sql().reset(stmt_); }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

History::History(std::string path) : path_(std::move(path)) {}

std::string History::PathBeside(const std::string& settingsPath)
{
    const auto slash = settingsPath.rfind('/');
    return (slash == std::string::npos ? std::string(".") : settingsPath.substr(0, slash)) +
           "/history.sqlite";
}

History::~History()
{
    // Finalised before their connection closes.
    insert_.reset();
    indexOne_.reset();
    indexedOne_.reset();
    byId_.reset();
    if (!db_)
        return;
    // A checkpoint copies the log into the file, but only a later write of the same connections starts
    // the log over: the next process finds the log's index gone and reads every frame again, so a log
    // that one process a link only ever checkpoints would grow for ever. Truncated here, it starts
    // over; a reader elsewhere that keeps it busy past the time-out leaves it to the next run.
    if (wipePending_ || (!checkpointAtClose_ && logFrames_ >= kLogFramesLeft))
        Sql().wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    Sql().close(db_);
}

void History::Exec(const char* sql)
{
    char* error = nullptr;
    if (Sql().exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string why = error ? error : Sql().errmsg(db_);
        Sql().free(error);
        Fail(db_, why);
    }
}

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

std::int64_t History::Add(HistoryEntry entry)
{
    Open();
    // One link at a time (the window, the tray) is searchable at once; runs of many wait for a search.
    Exec("BEGIN IMMEDIATE");
    try {
        const std::int64_t id = Insert(std::move(entry));
        if (!indexOne_)
            indexOne_ = std::make_unique<Statement>(
                db_,
                "INSERT INTO links_text(rowid, long, short, keyword, title, tags) SELECT id, long, short, "
                "keyword, title, tags FROM links WHERE id = ?");
        if (!indexedOne_)
            indexedOne_ = std::make_unique<Statement>(db_, "DELETE FROM links_unindexed WHERE id = ?");
        for (Statement* statement : {indexOne_.get(), indexedOne_.get()}) {
            statement->Bind(1, id);
            const int stepped = statement->Step();
            statement->Reset();
            if (stepped != SQLITE_DONE)
                Fail(db_, Sql().errmsg(db_));
        }
        Exec("COMMIT");
        return id;
    } catch (...) {
        Sql().exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::int64_t History::Insert(HistoryEntry entry)
{
    if (entry.when == 0)
        entry.when = std::time(nullptr);
    // Prepared once for the file's life: a bulk run adds a thousand links with it.
    if (!insert_)
        insert_ = std::make_unique<Statement>(
            db_,
            "INSERT INTO links (made, long, short, service, server, keyword, title, domain, link_id, tags, "
            "expires, from_server, clicks, account) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    Statement& insert = *insert_;
    insert.Bind(1, entry.when);
    insert.Bind(2, entry.longLink);
    insert.Bind(3, entry.shortLink);
    insert.Bind(4, entry.service);
    insert.Bind(5, entry.server);
    insert.Bind(6, entry.keyword);
    insert.Bind(7, entry.title);
    insert.Bind(8, entry.domain);
    insert.Bind(9, entry.linkId);
    insert.Bind(10, JoinTags(entry.tags));
    insert.Bind(11, entry.expires);
    insert.Bind(12, std::int64_t(entry.fromServer ? 1 : 0));
    insert.Bind(13, entry.clicks);
    insert.Bind(14, entry.account);
    const int stepped = insert.Step();
    // Reset at once: a statement left mid-way would hold a read on the file (and keep VACUUM off).
    insert.Reset();
    if (stepped != SQLITE_DONE)
        Fail(db_, Sql().errmsg(db_));
    return Sql().last_insert_rowid(db_);
}

void History::AddAll(const std::vector<HistoryEntry>& entries)
{
    if (entries.empty())
        return;
    Open();
    Exec("BEGIN IMMEDIATE");
    try {
        for (const HistoryEntry& entry : entries)
            Insert(entry);
        Exec("COMMIT");
    } catch (...) {
        Sql().exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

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

std::vector<HistoryEntry> History::Entries(const std::vector<std::int64_t>& ids)
{
    Open();
    if (!byId_)
        byId_ = std::make_unique<Statement>(db_, (std::string(kColumns) + "WHERE id = ?").c_str());
    std::vector<HistoryEntry> entries;
    entries.reserve(ids.size());
    for (const std::int64_t id : ids) {
        byId_->Bind(1, id);
        std::vector<HistoryEntry> one = Rows(*byId_);
        byId_->Reset();
        if (!one.empty())
            entries.push_back(std::move(one.front()));
    }
    return entries;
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

std::vector<HistoryEntry> History::WithShortLink(const std::string& shortLink)
{
    Open();
    // Exact, through the short links' index: a sync of any size leaves every link findable.
    Statement select(db_,
                     (std::string(kColumns) + "WHERE short = ?1 OR short = ?1 || '/' ORDER BY made DESC, "
                                              "id DESC")
                         .c_str());
    select.Bind(1, shortLink);
    return Rows(select);
}

std::vector<HistoryEntry> History::Rows(Statement& select)
{
    std::vector<HistoryEntry> entries;
    while (select.Step() == SQLITE_ROW) {
        const Statement& row = select;
        HistoryEntry entry{row.Int(0),  row.Int(1),  row.Text(2), row.Text(3), row.Text(4),
                           row.Text(5), row.Text(6), row.Text(7), row.Text(8), row.Text(9)};
        entry.clicks = row.Int(10);
        const std::string daily = row.Text(11);
        for (std::size_t at = 0; at < daily.size();) {
            const std::size_t comma = std::min(daily.find(',', at), daily.size());
            entry.daily.push_back(std::strtoll(daily.c_str() + at, nullptr, 10));
            at = comma + 1;
        }
        entry.clicksWhen = row.Int(12);
        entry.clicksError = row.Text(13);
        entry.tags = SplitTags(row.Text(14));
        entry.expires = row.Int(15);
        entry.fromServer = row.Int(16) != 0;
        entry.account = row.Text(17);
        entries.push_back(std::move(entry));
    }
    return entries;
}

void History::Remove(std::int64_t id)
{
    Remove(std::vector<std::int64_t>{id});
}

void History::Remove(const std::vector<std::int64_t>& ids)
{
    Open();
    Exec("BEGIN IMMEDIATE");
    try {
        Statement remove(db_, "DELETE FROM links WHERE id = ?");
        for (std::int64_t id : ids) {
            remove.Bind(1, id);
            if (remove.Step() != SQLITE_DONE)
                throw sys::Exception(std::string("History: ") + Sql().errmsg(db_));
            remove.Reset();
        }
        Exec("COMMIT");
    } catch (...) {
        Sql().exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

bool History::Clear()
{
    Open();
    // Pages freed from here on are written over with zeros, wherever they are kept.
    Exec("PRAGMA secure_delete=ON");
    Exec("DELETE FROM links");
    // Removing a row writes its trigrams into the index as delete markers: the index's own data is
    // dropped as a whole after the rows, or pieces of every link would stay in the file.
    Exec("INSERT INTO links_text(links_text) VALUES('delete-all')");
    // Cleared means gone from the disk too: the freed pages are dropped and the log emptied. A reader
    // elsewhere (another window, a command) that still reads the old pages keeps them in the file and
    // the log until it is done, however long the checkpoint waits for it.
    Exec("VACUUM");
    Statement checkpoint(db_, "PRAGMA wal_checkpoint(TRUNCATE)");
    const bool finished = checkpoint.Step() == SQLITE_ROW && checkpoint.Int(0) == 0;
    wipePending_ = !finished;
    return finished;
}

void History::SetClicks(std::int64_t id, const HistoryEntry& counted)
{
    Open();
    std::string daily;
    for (std::int64_t day : counted.daily)
        daily += (daily.empty() ? "" : ",") + std::to_string(day);
    Statement update(
        db_, "UPDATE links SET clicks = ?, daily = ?, clicks_when = ?, clicks_error = ? WHERE id = ?");
    update.Bind(1, counted.clicks);
    update.Bind(2, daily);
    update.Bind(3, counted.clicksWhen);
    update.Bind(4, counted.clicksError);
    update.Bind(5, id);
    if (update.Step() != SQLITE_DONE)
        throw sys::Exception(std::string("History: ") + Sql().errmsg(db_));
}

void History::Update(std::int64_t id, const HistoryEntry& changed)
{
    Open();
    Statement update(db_,
                     "UPDATE links SET long = ?, short = ?, keyword = ?, title = ?, tags = ?, expires = ? "
                     "WHERE id = ?");
    update.Bind(1, changed.longLink);
    update.Bind(2, changed.shortLink);
    update.Bind(3, changed.keyword);
    update.Bind(4, changed.title);
    update.Bind(5, JoinTags(changed.tags));
    update.Bind(6, changed.expires);
    update.Bind(7, id);
    if (update.Step() != SQLITE_DONE)
        throw sys::Exception(std::string("History: ") + Sql().errmsg(db_));
}

std::size_t History::Merge(const std::vector<HistoryEntry>& listed)
{
    Open();
    std::size_t added = 0;
    Exec("BEGIN IMMEDIATE");
    try {
        // One short link may stand in two accounts' lists (another service's link kept in a list): a link
        // is the same only with its service and server.
        Statement find(db_, "SELECT id FROM links WHERE short = ? AND service = ? AND server = ? LIMIT 1");
        Statement clicks(db_, "UPDATE links SET clicks = ?, clicks_when = ?, clicks_error = '' WHERE id = ?");
        const std::int64_t now = std::time(nullptr);
        for (const HistoryEntry& entry : listed) {
            // A listed link without its target is still the account's (it is expanded later), but one
            // without its short link is nothing to keep.
            if (entry.shortLink.empty())
                continue;
            find.Bind(1, entry.shortLink);
            find.Bind(2, entry.service);
            find.Bind(3, entry.server);
            const bool held = find.Step() == SQLITE_ROW;
            const std::int64_t id = held ? find.Int(0) : 0;
            find.Reset();
            if (!held) {
                HistoryEntry copy = entry;
                copy.fromServer = true;
                // A date to come would keep the link above every one made later, for ever.
                copy.when = copy.when > now ? now : copy.when;
                Insert(std::move(copy));
                ++added;
            } else if (entry.clicks >= 0) {
                clicks.Bind(1, entry.clicks);
                clicks.Bind(2, now);
                clicks.Bind(3, id);
                if (clicks.Step() != SQLITE_DONE)
                    throw sys::Exception(std::string("History: ") + Sql().errmsg(db_));
                clicks.Reset();
            }
        }
        Exec("COMMIT");
    } catch (...) {
        Sql().exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    return added;
}

} // namespace engine
