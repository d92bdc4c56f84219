// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/Account.h"
#include "engine/History.h"
#include "engine/services/LinkService.h"
#include "system/HttpClient.h"

#include <QObject>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace engine
{

// Asks the services how often the links in the history were clicked, in the background and one request
// at a time (so never more than one at a time to any server), without widgets. A link is asked about
// only with the account it was made with: its service and server must be the account's, so a key never
// goes to a server other than the one it was entered for.
class ClickCounter
{
public:
    // `apiBase` is the build's SNIPWELL_API_BASE, which the Bitly services use when no server is set.
    explicit ClickCounter(std::string apiBase, const sys::HttpClient::Limits& limits = {},
                          const services::Catalog& catalog = services::BuiltInCatalog());
    ~ClickCounter();
    ClickCounter(const ClickCounter&) = delete;
    ClickCounter& operator=(const ClickCounter&) = delete;

    // What became of one link: `counted` holds clicks, daily and clicksWhen on success, clicksError
    // (short, readable, without the key) otherwise.
    using Done = std::function<void(std::int64_t id, const HistoryEntry& counted)>;

    // Whether `entry`'s service tells click counts at all (is.gd and Bitly v3 do not).
    static bool Counts(const HistoryEntry& entry);

    // Queues `entry` to be asked about with `account`, the one that made it (Core::AccountOf), as it is
    // now; each link waiting keeps its own. `done` runs from the event loop when the answer is in. A link
    // already waiting is not queued twice. Returns false, queuing nothing, for a service without counts.
    bool Queue(const HistoryEntry& entry, const Account& account, Done done);
    // Links waiting or being asked about.
    std::size_t Pending() const { return queue_.size(); }
    // Drops what is waiting and the request under way; no `done` runs for them.
    void Abort();

private:
    struct Job {
        HistoryEntry entry;
        Account account;
        Done done;
    };
    static void Wipe(Job& job);
    void Next();
    void Step(const std::shared_ptr<services::LinkService>& service, const services::ClickQuery& query,
              int step, services::Clicks sofar);
    void Finish(services::Clicks clicks, const std::string& error);

    std::string apiBase_;
    const services::Catalog* catalog_;
    sys::HttpClient http_;
    std::deque<Job> queue_;
    bool running_ = false;
    QObject context_; // the next link is started from the event loop, never after we are gone
};

} // namespace engine
