#include "engine/History.h"

#include "system/SysUtils.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine
{

namespace
{

// A prepared statement that finalises itself.
class Statement
{
public:
    Statement(sqlite3* db, const char* sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            throw toolkit::Exception(std::string("History: ") + sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    void Bind(int index, const std::string& text)
    {
        sqlite3_bind_text(stmt_, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
    }
    void Bind(int index, std::int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
    int Step() { return sqlite3_step(stmt_); }
    std::string Text(int column) const
    {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return text ? std::string(text, std::size_t(sqlite3_column_bytes(stmt_, column))) : std::string();
    }
    std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

std::string Stamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &utc);
    return text;
}

} // namespace

History::History(std::string path) : path_(std::move(path)) {}

std::string History::PathBeside(const std::string& settingsPath)
{
    const auto slash = settingsPath.rfind('/');
    return (slash == std::string::npos ? std::string(".") : settingsPath.substr(0, slash)) +
           "/history.sqlite";
}

History::~History()
{
    if (db_)
        sqlite3_close(db_);
}

void History::Exec(const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string why = error ? error : sqlite3_errmsg(db_);
        sqlite3_free(error);
        throw toolkit::Exception("History: " + why);
    }
}

void History::OpenFresh()
{
    // The settings folder may not be there before the first save; made as pref.xml's would be.
    if (const auto slash = path_.rfind('/'); slash != std::string::npos && slash > 0)
        ::mkdir(path_.substr(0, slash).c_str(), 0700);
    // Created 0600 before SQLite opens it: the links a user made are nobody else's business.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw toolkit::Exception("Cannot create " + path_ + ": " + std::strerror(errno));
    ::close(fd);
    if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) !=
        SQLITE_OK) {
        const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw toolkit::Exception("Cannot open " + path_ + ": " + why);
    }
    sqlite3_busy_timeout(db_, 5000);
}

void History::Open()
{
    if (db_)
        return;
    OpenFresh();
    try {
        Exec("PRAGMA journal_mode=WAL");
        // In WAL mode NORMAL syncs at checkpoints only: a killed process still loses nothing committed,
        // and a bulk command-line run is not held up by an fsync per link. Only a power cut may cost
        // the last links made.
        Exec("PRAGMA synchronous=NORMAL");
        Statement version(db_, "PRAGMA user_version");
        const int found = version.Step() == SQLITE_ROW ? int(version.Int(0)) : -1;
        if (found > kSchemaVersion)
            throw toolkit::Exception("it was written by a newer version of Snipwell");
        if (found == 0) {
            Exec("BEGIN IMMEDIATE");
            Exec("CREATE TABLE IF NOT EXISTS links (id INTEGER PRIMARY KEY, made INTEGER NOT NULL, "
                 "long TEXT NOT NULL, short TEXT NOT NULL, service TEXT NOT NULL, server TEXT NOT NULL, "
                 "keyword TEXT NOT NULL, title TEXT NOT NULL, domain TEXT NOT NULL)");
            Exec("CREATE INDEX IF NOT EXISTS links_made ON links(made)");
            Exec("PRAGMA user_version=1");
            Exec("COMMIT");
        }
        Exec("SELECT count(*) FROM links"); // a damaged file fails here at the latest
    } catch (const std::exception& e) {
        sqlite3_close(db_);
        db_ = nullptr;
        // Kept for the user (or a newer build) to look at, never deleted or emptied.
        const std::string aside = path_ + ".broken-" + Stamp();
        if (std::rename(path_.c_str(), aside.c_str()) != 0)
            throw toolkit::Exception("The history " + path_ + " cannot be used (" + e.what() +
                                     ") and cannot be moved aside: " + std::strerror(errno));
        for (const char* suffix : {"-wal", "-shm"})
            std::rename((path_ + suffix).c_str(), (aside + suffix).c_str());
        notice_ = "The history " + path_ + " could not be used (" + e.what() + "). It was kept as " + aside +
                  ", and a new history was started.";
        Open();
    }
}

void History::Add(HistoryEntry entry)
{
    Open();
    if (entry.when == 0)
        entry.when = std::time(nullptr);
    Statement insert(db_, "INSERT INTO links (made, long, short, service, server, keyword, title, domain) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    insert.Bind(1, entry.when);
    insert.Bind(2, entry.longLink);
    insert.Bind(3, entry.shortLink);
    insert.Bind(4, entry.service);
    insert.Bind(5, entry.server);
    insert.Bind(6, entry.keyword);
    insert.Bind(7, entry.title);
    insert.Bind(8, entry.domain);
    if (insert.Step() != SQLITE_DONE)
        throw toolkit::Exception(std::string("History: ") + sqlite3_errmsg(db_));
}

std::vector<HistoryEntry> History::Search(const std::string& text, int limit)
{
    Open();
    // The search text is a bound value, its % and _ escaped: it matches as typed.
    std::string pattern = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    pattern += '%';
    Statement select(db_, "SELECT id, made, long, short, service, server, keyword, title, domain FROM links "
                          "WHERE long LIKE ?1 ESCAPE '\\' OR short LIKE ?1 ESCAPE '\\' OR keyword LIKE ?1 "
                          "ESCAPE '\\' OR title LIKE ?1 ESCAPE '\\' ORDER BY made DESC, id DESC LIMIT ?2");
    select.Bind(1, pattern);
    select.Bind(2, std::int64_t(limit));
    std::vector<HistoryEntry> entries;
    while (select.Step() == SQLITE_ROW)
        entries.push_back({select.Int(0), select.Int(1), select.Text(2), select.Text(3), select.Text(4),
                           select.Text(5), select.Text(6), select.Text(7), select.Text(8)});
    return entries;
}

void History::Remove(std::int64_t id)
{
    Open();
    Statement remove(db_, "DELETE FROM links WHERE id = ?");
    remove.Bind(1, id);
    remove.Step();
}

} // namespace engine
