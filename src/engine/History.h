#pragma once

#include <cstdint>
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
};

// Every link made, in an SQLite file beside pref.xml (libsqlite3 itself: the engine stays on Qt Core,
// and WAL, busy time-outs and the schema version are set directly). Opened at the first use, never at
// start-up. Writes go through WAL, so a process killed while writing loses at most the link in flight,
// and a window and a command line writing at once wait for each other instead of failing.
//
// A file that is not a database of ours, is damaged, or comes from a newer version is never emptied:
// it is moved aside as "<file>.broken-<YYYYMMDD-HHMMSS>", a new one is started, and Notice() says so
// once. Throws toolkit::Exception when the file cannot be opened or written at all.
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
    static constexpr int kSchemaVersion = 1;

    void Add(HistoryEntry entry);
    // The entries whose long link, short link, keyword or title holds `text` (case-insensitive for
    // ASCII; all when empty), newest first, at most `limit`.
    std::vector<HistoryEntry> Search(const std::string& text, int limit = 1000);
    void Remove(std::int64_t id);

    const std::string& Path() const { return path_; }
    // What happened to a file that could not be used, or "".
    const std::string& Notice() const { return notice_; }

private:
    void Open();
    void OpenFresh();
    void Exec(const char* sql);

    std::string path_;
    std::string notice_;
    sqlite3* db_ = nullptr;
};

} // namespace engine
