// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/History.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QObject;

namespace sys
{
class OffLoop;
}

namespace engine
{

// The history's long work for a window, off its event loop: a search's whole answer (History::ScanAll)
// and the search index catching up with links kept in bulk (History::CatchUp). Each runs on a thread of
// its own over a connection of its own to the same file, so neither holds up the other or the window's
// own connection (WAL: readers never wait for the writer). What comes of them is handed to the owner's
// thread, through its event loop; nothing is handed on once the scanner is gone or the work dropped.
class HistoryScanner
{
public:
    explicit HistoryScanner(std::string path);
    ~HistoryScanner();
    HistoryScanner(const HistoryScanner&) = delete;
    HistoryScanner& operator=(const HistoryScanner&) = delete;

    // Starts `scan`, dropping the one under way (it stops within a few hundred rows). `done` gets the
    // answer, or `failure` what SQLite said.
    void Scan(History::Scan scan, std::function<void(History::Scanned)> done,
              std::function<void(const std::string& failure)> failure = {});
    void DropScan();
    bool Scanning() const;

    // Indexes the links waiting for the search index, unless that runs already. `progress(done, total)`
    // follows each batch; `done(complete)` the end (false when stopped or failed).
    void CatchUp(std::function<void(std::int64_t done, std::int64_t total)> progress,
                 std::function<void(bool complete)> done);
    void StopCatchUp();
    bool CatchingUp() const;

private:
    struct Worker;
    std::string path_;
    std::shared_ptr<QObject> guard_; // on the owner's thread: progress is posted to it while it lives
    std::unique_ptr<Worker> scanner_;
    std::unique_ptr<Worker> indexer_;
};

} // namespace engine
