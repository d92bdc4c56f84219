// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the history's files share about its database: the SQLite functions, its failures, how a row is
// read. For engine/History*.cpp alone.

#include "engine/History.h"
#include "system/SysUtils.h"

#include <sqlite3.h>
#include <string>
#include <vector>

namespace engine
{

namespace historydb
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

const SqliteApi& Sql();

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

[[noreturn]] void Fail(sqlite3* db, const std::string& why);

// The moment as a file name's part ("20270105-041500", UTC).
std::string Stamp();
// Tags are kept one a line: a tag holds no line break (the services refuse control characters).
std::string JoinTags(const std::vector<std::string>& tags);
std::vector<std::string> SplitTags(const std::string& joined);

// A row's texts are read a mebibyte of characters at most each: no link or title that a service takes
// comes near that, and a file from elsewhere with a row of hundreds of megabytes then costs a reader one
// read of that row by SQLite, not several copies of it.
inline constexpr const char* kColumns =
    "SELECT id, made, substr(long, 1, 1048576), substr(short, 1, 1048576), substr(service, 1, 1048576), "
    "substr(server, 1, 1048576), substr(keyword, 1, 1048576), substr(title, 1, 1048576), "
    "substr(domain, 1, 1048576), substr(link_id, 1, 1048576), clicks, substr(daily, 1, 1048576), "
    "clicks_when, "
    "substr(clicks_error, 1, 1048576), substr(tags, 1, 1048576), expires, from_server, "
    "substr(account, 1, 1048576) FROM links ";

} // namespace historydb

// A prepared statement that finalises itself.
class History::Statement
{
    // The database functions of historydb, by their short names.
    static const historydb::SqliteApi& Sql() { return historydb::Sql(); }
    [[noreturn]] static void Fail(sqlite3* db, const std::string& why) { historydb::Fail(db, why); }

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

} // namespace engine
