// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/BulkRun.h"

#include "engine/Language.h"

#include <ctime>

namespace engine
{

// Works through a queue of row indices with one request out at a time. Start fills the queue, Next
// sends the row at next_, and Answered records the outcome, then arms step_ for the next row or
// pause_ for the same one. Finish closes the run once the queue is used up or a cancel is seen.
// Moving between rows goes through the event loop rather than a direct call, so a long stretch of
// rows refused without a request does not nest calls.
BulkRun::BulkRun(Core& core, std::vector<BulkRow>& rows, Events events)
    : core_(core), rows_(rows), events_(std::move(events))
{
    core_.BatchHistory();
    pause_.setSingleShot(true);
    step_.setSingleShot(true);
    step_.setInterval(0);
    QObject::connect(&pause_, &QTimer::timeout, [this] {
        counts_.pausedSeconds = -1;
        if (events_.progress)
            events_.progress();
        Next();
    });
    QObject::connect(&step_, &QTimer::timeout, [this] { Next(); });
}

BulkRun::~BulkRun()
{
    core_.Abort();
    // A flush can call the recorded callback, which reaches events_ through this, so it has to run
    // while the members still exist.
    core_.FlushHistory();
}

bool BulkRun::Start(const std::vector<std::size_t>& which)
{
    if (running_)
        return false;
    queue_.clear();
    for (const std::size_t row : which)
        if (row < rows_.size() &&
            (rows_[row].state == BulkRow::State::Ready || rows_[row].state == BulkRow::State::Failed))
            queue_.push_back(row);
    next_ = 0;
    counts_ = Counts{};
    counts_.total = queue_.size();
    cancelled_ = false;
    running_ = true;
    clock_.start();
    if (events_.progress)
        events_.progress();
    // An empty queue goes this way too: Next then calls Finish, so the finished event comes from
    // the event loop and not from inside Start.
    step_.start();
    return true;
}

std::vector<std::size_t> BulkRun::Failed() const
{
    std::vector<std::size_t> failed;
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].state == BulkRow::State::Failed)
            failed.push_back(i);
    return failed;
}

void BulkRun::Cancel()
{
    if (!running_)
        return;
    cancelled_ = true;
    // A pause has no request under way: the run ends here.
    if (pause_.isActive() || (!core_.Busy() && !step_.isActive())) {
        pause_.stop();
        counts_.pausedSeconds = -1;
        Finish();
    }
}

void BulkRun::Next()
{
    if (cancelled_ || next_ >= queue_.size()) {
        Finish();
        return;
    }
    const std::size_t row = queue_[next_];
    BulkRow& current = rows_[row];
    std::string why;
    const LinkChoice choice = ChoiceOf(current, std::time(nullptr), &why, account_);
    current.state = BulkRow::State::Sending;
    if (events_.rowChanged)
        events_.rowChanged(row);
    Core::Delivery delivery;
    delivery.deliver = [this, row](const Result& result) { Answered(row, result); };
    delivery.recorded = [this](const Core::Recorded& recorded) {
        if (events_.recorded)
            events_.recorded(recorded);
    };
    // When `why` is set, Shorten is not tried at all. When Shorten returns false, deliver is not
    // called, so the refusal is handed to Answered here; otherwise the run would stop at this row.
    if (!why.empty() || !core_.Shorten(current.link, choice, delivery)) {
        // Checked before the run; what changed since (an account removed) is this row's failure.
        Result refused;
        refused.kind = Result::Kind::Refused;
        refused.failure = Failure::Request;
        refused.message =
            !why.empty() ? why : core_.SendingProblem(choice, Core::KeyRule::Require, current.link).reason;
        // Shorten also returns false while another request is busy, and then SendingProblem may
        // have nothing to name.
        if (refused.message.empty())
            refused.message = Said(QT_TRANSLATE_NOOP("engine", "The request could not be sent"));
        Answered(row, refused);
    }
}

void BulkRun::Answered(std::size_t row, const Result& result)
{
    BulkRow& answered = rows_[row];
    if (result.failure == Failure::RateLimited && !cancelled_) {
        // The link is not at fault: it goes again once the server's wait is over.
        answered.state = BulkRow::State::Ready;
        if (events_.rowChanged)
            events_.rowChanged(row);
        core_.FlushHistory();
        // next_ is not advanced, so Next picks the same row again. With retryAfter 0 the pause is
        // 10 s, and the timer below gets 10000 ms.
        counts_.pausedSeconds = result.retryAfter > 0 ? result.retryAfter : kPauseSeconds;
        if (events_.progress)
            events_.progress();
        pause_.start(int(counts_.pausedSeconds * 1000));
        return;
    }
    // Reached only after a cancel: the row stays unsent and uncounted, and the next step ends the
    // run.
    if (result.failure == Failure::RateLimited) {
        answered.state = BulkRow::State::Ready;
    } else if (result.Ok() && !result.shortLink.empty()) {
        answered.state = BulkRow::State::Made;
        answered.shortLink = result.shortLink;
        answered.problem = result.message;
        answered.kind.clear();
        ++counts_.made;
    } else {
        answered.state = BulkRow::State::Failed;
        answered.problem = result.Ok()
                               ? Said(QT_TRANSLATE_NOOP("engine", "The service returned no short link"))
                           : result.kind == Result::Kind::Failed && !result.detail.empty()
                               ? GeneralFailure() + " (" + result.detail + ")"
                               : result.message;
        answered.kind = result.Ok() ? "no_link" : FailureName(result.failure);
        ++counts_.failed;
    }
    if (answered.state != BulkRow::State::Ready) {
        ++counts_.done;
        ++next_;
    }
    // Average time per answered row times the rows left: 4 of 10 done after 8000 ms gives 8000 * 6
    // / 4 = 12000 ms. Time spent in pauses counts as well, and the divisor is at least 1.
    counts_.msLeft = clock_.elapsed() * std::int64_t(counts_.total - counts_.done) /
                     std::int64_t(std::max<std::size_t>(counts_.done, 1));
    if (events_.rowChanged)
        events_.rowChanged(row);
    if (events_.progress)
        events_.progress();
    step_.start();
}

void BulkRun::Finish()
{
    if (!running_)
        return;
    running_ = false;
    step_.stop();
    core_.FlushHistory();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        BulkRow& row = rows_[i];
        if (row.state == BulkRow::State::Sending)
            row.state = BulkRow::State::Ready;
        // Looks through the whole list, not just this run's queue. The check for an empty short
        // link keeps a later run from reporting the same repeat again.
        if (row.state == BulkRow::State::Duplicate && row.sameAs < rows_.size() &&
            rows_[row.sameAs].state == BulkRow::State::Made && row.shortLink.empty()) {
            row.shortLink = rows_[row.sameAs].shortLink;
            if (events_.rowChanged)
                events_.rowChanged(i);
        }
    }
    counts_.msLeft = 0;
    if (events_.finished)
        events_.finished();
}

} // namespace engine
