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

namespace historydb
{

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

void Fail(sqlite3* db, const std::string& why)
{
    throw SqliteError("History: " + why, Sql().extended_errcode(db));
}

std::string Stamp()
{
    const std::tm utc = sys::UtcTime(std::time(nullptr));
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &utc);
    return text;
}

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

} // namespace historydb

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
