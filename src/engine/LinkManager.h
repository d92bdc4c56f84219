// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/Account.h"
#include "engine/History.h"
#include "engine/Shortener.h"
#include "engine/services/LinkService.h"
#include "system/HttpClient.h"
#include "system/Problem.h"

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine
{

// Changes, deletes and lists the links an account made, as far as its service's API goes, without
// widgets. A link is sent to its server only through the account that made it (the same service and
// server) and with that account's key; a link made elsewhere is refused, sending nothing. No request
// that carries the key follows a redirect. One request at a time: a new one drops the one under way.
//
// With `wait` each request runs to its end inside the call (a command line); otherwise the answers
// come through the event loop of the thread that made the manager.
class LinkManager
{
public:
    LinkManager(std::string apiBase, const sys::HttpClient::Limits& limits = {},
                const services::Catalog& catalog = services::BuiltInCatalog(), bool wait = false);
    ~LinkManager();
    LinkManager(const LinkManager&) = delete;
    LinkManager& operator=(const LinkManager&) = delete;

    // Why `entry` cannot be changed or deleted through `account`, or "": an account Shortener::Problem
    // refuses, a link made with another service or server, a service that cannot do it.
    static sys::Problem Problem(const HistoryEntry& entry, const Account& account,
                                const services::Catalog& catalog);
    // Why `changes` cannot go to `info`'s service as they are, or "": a field it does not change, a
    // long link that is no web address, a control character, nothing to change.
    static sys::Problem ChangesProblem(const services::ServiceInfo& info,
                                       const services::LinkChanges& changes);

    // What one request came to: `error` in plain words (the service's own where it said no), and why.
    struct Outcome {
        bool ok = false;
        Failure failure = Failure::None;
        std::string error;
    };
    // `changed` is the entry as the server has it now (the entry as it was after a failure).
    using Edited = std::function<void(const Outcome& outcome, const HistoryEntry& changed)>;
    void Edit(const HistoryEntry& entry, const Account& account, const services::LinkChanges& changes,
              Edited done);
    using Finished = std::function<void(const Outcome& outcome)>;
    // Deletes the link on its server (Bitly archives it); the history is the caller's.
    void Delete(const HistoryEntry& entry, const Account& account, Finished done);
    // The account's links on its server, newest first, a page at a time, as history entries of this
    // account; `page` returns false to stop there. `done` comes last, ok when every page came or the
    // caller stopped.
    using Page = std::function<bool(const std::vector<HistoryEntry>& links, std::int64_t total)>;
    void List(const Account& account, Page page, Finished done);
    void Abort();
    bool Busy() const { return http_.Busy(); }

private:
    void Send(const services::Request& request,
              std::function<void(const sys::HttpClient::Response*, const sys::HttpClient::Failure&)> done);
    void ListStep(const std::shared_ptr<services::LinkService>& service,
                  const services::Parameters& parameters, const std::string& from, int pages);

    std::string apiBase_;
    const services::Catalog* catalog_;
    sys::HttpClient http_;
    bool wait_ = false;
    // The listing under way: its account and callbacks.
    Account listing_;
    Page page_;
    Finished listed_;
    std::shared_ptr<QObject> guard_;
};

// An expiry as a user writes it: a time from `now` ("90m", "12h", "7d", "2w") or a date or time
// ("2026-12-31" at its end, "2026-12-31T18:00", "2026-12-31T18:00:00Z"; without a zone, this machine's
// zone); "never" gives 0. Nothing for text that is neither.
std::optional<std::int64_t> ParseExpiry(const std::string& text, std::int64_t now);

// What went wrong with an answer `reader` could not take, in the words a user is shown.
LinkManager::Outcome ReaderFailure(long status, const std::exception& error);

} // namespace engine
