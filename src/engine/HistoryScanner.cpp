// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/HistoryScanner.h"

#include "system/OffLoop.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace engine
{

// One thread's work and its own connection, which only that work touches (one job at a time).
struct HistoryScanner::Worker {
    explicit Worker(const std::string& path) : history(path) {}
    History history;
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    sys::OffLoop loop; // last: joined before the connection goes
};

// A QObject has to be deleted on the thread it belongs to. When the last reference goes on another
// thread, deleteLater leaves the deletion to the guard's own event loop.
HistoryScanner::HistoryScanner(std::string path)
    : path_(std::move(path)), guard_(new QObject, [](QObject* guard) {
          if (guard->thread() == QThread::currentThread())
              delete guard;
          else
              guard->deleteLater();
      })
{
}

HistoryScanner::~HistoryScanner()
{
    // Both flags are raised before either join, so the two jobs wind down side by side and the
    // second is not left running while the first is waited for.
    for (Worker* worker : {scanner_.get(), indexer_.get()})
        if (worker)
            *worker->stop = true;
    // The threads are joined here, before the guard goes: nothing is posted after.
    scanner_.reset();
    indexer_.reset();
    guard_.reset();
}

void HistoryScanner::Scan(History::Scan scan, std::function<void(History::Scanned)> done,
                          std::function<void(const std::string& failure)> failure)
{
    if (!scanner_)
        scanner_ = std::make_unique<Worker>(path_);
    // The one under way stops at its next look, and what it would hand back is dropped.
    *scanner_->stop = true;
    scanner_->loop.Drop();
    // A new flag, not the old one lowered: the job being dropped shares the old one, and would
    // carry on if it turned false again.
    scanner_->stop = std::make_shared<std::atomic<bool>>(false);
    Worker* worker = scanner_.get();
    scanner_->loop.Run([worker, stop = scanner_->stop, scan = std::move(scan), done = std::move(done),
                        failure = std::move(failure)]() -> std::function<void()> {
        try {
            History::Scanned scanned = worker->history.ScanAll(scan, stop.get());
            // An incomplete scan was stopped, so neither callback is handed back for it.
            if (!scanned.complete)
                return {};
            return [done, scanned = std::move(scanned)]() mutable { done(std::move(scanned)); };
        } catch (const std::exception& e) {
            const std::string why = e.what();
            qWarning("history: a search stopped: %s", why.c_str());
            // The text is copied because this function runs after the catch block, when the
            // exception is gone.
            return [failure, why] {
                if (failure)
                    failure(why);
            };
        }
    });
}

void HistoryScanner::DropScan()
{
    if (!scanner_)
        return;
    *scanner_->stop = true;
    scanner_->loop.Drop();
}

bool HistoryScanner::Scanning() const
{
    return scanner_ && scanner_->loop.Running();
}

void HistoryScanner::CatchUp(std::function<void(std::int64_t done, std::int64_t total)> progress,
                             std::function<void(bool complete)> done)
{
    // A call during a run is ignored along with its callbacks: its `done` is not called.
    if (CatchingUp())
        return;
    if (!indexer_)
        indexer_ = std::make_unique<Worker>(path_);
    // StopCatchUp leaves the old flag raised, which would end this run at its first report.
    indexer_->stop = std::make_shared<std::atomic<bool>>(false);
    Worker* worker = indexer_.get();
    indexer_->loop.Run([worker, stop = indexer_->stop, guard = std::weak_ptr<QObject>(guard_),
                        progress = std::move(progress), done = std::move(done)]() -> std::function<void()> {
        bool complete = false;
        try {
            complete = worker->history.CatchUp([&](std::int64_t indexed, std::int64_t total) {
                // The lock holds the guard in place while the call is posted to it.
                if (const std::shared_ptr<QObject> alive = guard.lock(); alive && progress)
                    QMetaObject::invokeMethod(
                        alive.get(),
                        [progress, indexed, total, stop] {
                            // Looked at again on the owner's thread: a report queued before the
                            // stop may arrive after it.
                            if (!*stop)
                                progress(indexed, total);
                        },
                        Qt::QueuedConnection);
                return !stop->load();
            });
        } catch (const std::exception& e) {
            qWarning("history: the search index waits: %s", e.what());
        }
        // Unlike a stopped scan, a stopped or failed run still reports its end, with `complete`
        // false.
        return [done, complete] { done(complete); };
    });
}

// The job is not dropped here, so its `done` still follows.
void HistoryScanner::StopCatchUp()
{
    if (indexer_)
        *indexer_->stop = true;
}

bool HistoryScanner::CatchingUp() const
{
    return indexer_ && indexer_->loop.Running();
}

} // namespace engine
