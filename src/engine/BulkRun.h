// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/BulkList.h"
#include "engine/Core.h"

#include <QElapsedTimer>
#include <QTimer>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace engine
{

// Sends rows of a list one after another through Core::Shorten, the path every link takes: one
// connection kept alive, the history written in batches as a command-line run writes it, and the
// event loop never blocked (each answer is read off it). A 429 pauses the run for as long as the server
// asks (Retry-After; kPauseSeconds where it does not say), then sends the same row again. Cancel stops
// after the request under way: every result so far is kept, the rest stay Ready. The rows belong to
// the caller, who must not add or drop any while Running().
class BulkRun
{
public:
    struct Events {
        std::function<void(std::size_t row)> rowChanged{};
        // The counts changed, or a pause began (Counts::pausedSeconds) or ended.
        std::function<void()> progress{};
        // A batch of links reached the history (or could not).
        std::function<void(const Core::Recorded& recorded)> recorded{};
        std::function<void()> finished{};
    };
    struct Counts {
        std::size_t total = 0; // rows of this run
        std::size_t done = 0;  // answered (made or failed)
        std::size_t made = 0;
        std::size_t failed = 0;
        std::int64_t msLeft = -1;        // at the pace so far; -1 before the first answer
        std::int64_t pausedSeconds = -1; // the server asked to wait this long; -1 when not paused
    };
    static constexpr std::int64_t kPauseSeconds = 10;

    BulkRun(Core& core, std::vector<BulkRow>& rows, Events events);
    ~BulkRun();
    BulkRun(const BulkRun&) = delete;
    BulkRun& operator=(const BulkRun&) = delete;

    // Sends the Ready and Failed rows among `which`, in that order; false, sending nothing, while a run
    // is under way. A Duplicate row takes the short link of the row it repeats once the run ends.
    bool Start(const std::vector<std::size_t>& which);
    // The Failed rows, for Start to send again.
    std::vector<std::size_t> Failed() const;
    void Cancel();
    // The account for rows that name none (ChoiceOf); "" for the rule's or the default.
    void SetAccount(std::string name) { account_ = std::move(name); }
    bool Running() const { return running_; }
    const Counts& GetCounts() const { return counts_; }

private:
    void Next();
    void Answered(std::size_t row, const Result& result);
    void Finish();

    Core& core_;
    std::vector<BulkRow>& rows_;
    Events events_;
    std::vector<std::size_t> queue_;
    std::size_t next_ = 0;
    bool running_ = false;
    bool cancelled_ = false;
    Counts counts_;
    QElapsedTimer clock_;
    QTimer pause_;
    QTimer step_;
    std::string account_;
};

} // namespace engine
