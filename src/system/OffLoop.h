// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

class QObject;

namespace sys
{

// Work that must not hold up the event loop (a request's hops, reading a large answer), run on a
// thread of its own, with what comes of it handed back to the thread that made the runner, through
// that thread's event loop. One job at a time: a new one first waits for the last to end. Nothing is
// handed back once the job was dropped or the runner is gone, and the runner joins its thread when it
// goes: no job, and nothing a job holds (an account and its key), outlives it. Jobs that may take long
// look at Cancelled() (HttpClient::SetCancel), which the runner's end sets.
class OffLoop
{
public:
    OffLoop();
    ~OffLoop();
    OffLoop(const OffLoop&) = delete;
    OffLoop& operator=(const OffLoop&) = delete;

    // `work` runs off the loop and returns what then runs on the owner's thread (or nothing).
    using Work = std::function<std::function<void()>()>;
    void Run(Work work);
    // The job under way hands nothing back; Running() is false from now on.
    void Drop();
    bool Running() const { return running_; }
    // Set while the runner goes: a job's transfers stop at their next progress check.
    std::shared_ptr<const std::atomic<bool>> Cancelled() const { return cancelled_; }

private:
    void Join();

    std::thread thread_;
    bool running_ = false;
    std::uint64_t generation_ = 0;
    std::shared_ptr<std::atomic<bool>> cancelled_;
    // Lives on the owner's thread; what a job hands back is posted to it while it exists.
    std::shared_ptr<QObject> guard_;
};

} // namespace sys
