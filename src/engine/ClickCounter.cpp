// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ClickCounter.h"

#include "engine/Shortener.h"
#include "system/SysUtils.h"

#include <QTimer>
#include <ctime>
#include <sodium.h>

namespace engine
{

// Keeps a queue of links and asks about the one in front until Finish takes it off. Next checks
// that link against its account, Step repeats request and answer with a rising step number until
// the service has no further request, and Finish hands the result to done and schedules the next
// link. running_ is set while the front job is being worked on. Each job carries its own copy of
// the account, whose key is wiped when the job leaves the queue.
ClickCounter::ClickCounter(std::string apiBase, const sys::HttpClient::Limits& limits,
                           const services::Catalog& catalog)
    : apiBase_(std::move(apiBase)), catalog_(&catalog)
{
    http_.SetLimits(limits);
}

ClickCounter::~ClickCounter()
{
    for (Job& job : queue_)
        Wipe(job);
}

void ClickCounter::Wipe(Job& job)
{
    sodium_memzero(job.account.apiKey.data(), job.account.apiKey.size());
}

bool ClickCounter::Counts(const HistoryEntry& entry)
{
    // Only built-in services count clicks: an imported definition describes no such request.
    const services::Catalog::Entry info = services::BuiltInCatalog().Find(entry.service);
    return info && info->countsClicks;
}

bool ClickCounter::Queue(const HistoryEntry& entry, const Account& account, Done done)
{
    if (!Counts(entry))
        return false;
    // A repeat still returns true, but its account and done are dropped: only the first caller's
    // done will run.
    for (const Job& job : queue_)
        if (job.entry.id == entry.id)
            return true;
    queue_.push_back({entry, account, std::move(done)});
    if (!running_)
        Next();
    return true;
}

void ClickCounter::Abort()
{
    for (Job& job : queue_)
        Wipe(job);
    // Emptied before the transfer is stopped, so a completion that still ran would find no job:
    // Step and Finish both return on an empty queue.
    queue_.clear();
    running_ = false;
    http_.Abort();
}

void ClickCounter::Next()
{
    // The timer set in Finish can fire after Queue has already started a link; running_ makes that
    // late call do nothing.
    if (queue_.empty() || running_)
        return;
    running_ = true;
    const HistoryEntry& entry = queue_.front().entry;
    const Account& account = queue_.front().account;
    std::string problem;
    if (entry.service != account.ServiceId() || entry.server != account.server)
        problem = "made with another service or server than its account's; the key is not sent there";
    else if (sys::Problem why = Shortener::Problem(account, *catalog_))
        problem = why.Why();
    if (!problem.empty()) {
        Finish({}, problem);
        return;
    }
    services::ClickQuery query{entry.shortLink, entry.keyword, entry.domain, entry.linkId,
                               std::int64_t(std::time(nullptr))};
    Step(catalog_->Make(account.service, apiBase_), query, 0, {});
}

void ClickCounter::Step(const std::shared_ptr<services::LinkService>& service,
                        const services::ClickQuery& query, int step, services::Clicks sofar)
{
    if (queue_.empty()) {
        running_ = false;
        return;
    }
    std::optional<services::Request> request;
    try {
        // The job in front is the one asked about until Finish takes it off.
        request =
            service->ClicksRequest(Shortener::ParametersFor(queue_.front().account, {}), query, step, sofar);
    } catch (const std::exception& e) {
        Finish({}, e.what());
        return;
    }
    // No request for this step means the count is complete. For a service that needs two requests,
    // step 2 gives none and sofar holds what both answers added.
    if (!request) {
        Finish(std::move(sofar), {});
        return;
    }
    // Holds its own copies of service and query, since Step's arguments are references that may be
    // gone when the answer comes. It is mutable because ReadClicks changes sofar.
    auto completion = [this, service, query, step, sofar](const sys::HttpClient::Response* response,
                                                          const std::string& error) mutable {
        if (!response) {
            Finish({}, error);
            return;
        }
        try {
            service->ReadClicks(*response, query, step, sofar);
        } catch (const std::exception& e) {
            Finish({}, e.what());
            return;
        }
        Step(service, query, step + 1, std::move(sofar));
    };
    try {
        http_.Start(*request, completion);
    } catch (const std::exception& e) {
        Finish({}, e.what());
    }
}

void ClickCounter::Finish(services::Clicks clicks, const std::string& error)
{
    if (queue_.empty()) {
        running_ = false;
        return;
    }
    Job job = std::move(queue_.front());
    queue_.pop_front();
    Wipe(job);
    running_ = false;
    // Starts from the queued entry, so a failed count keeps the earlier clicks and daily and
    // changes just the time and the error.
    HistoryEntry counted = job.entry;
    counted.clicksWhen = std::time(nullptr);
    if (error.empty()) {
        counted.clicks = clicks.total;
        counted.daily = std::move(clicks.daily);
        counted.clicksError.clear();
    } else {
        counted.clicksError = error;
    }
    if (job.done) {
        // An exception let through here would skip the timer below and leave the waiting links
        // without a start.
        try {
            job.done(counted.id, counted);
        } catch (const std::exception& e) {
            qWarning("click counts: %s", e.what());
        }
    }
    // From the event loop: a transfer that fails at once finishes inside HttpClient::Start.
    QTimer::singleShot(0, &context_, [this] { Next(); });
}

} // namespace engine
