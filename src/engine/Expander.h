// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/Account.h"
#include "engine/services/LinkService.h"
#include "system/HttpClient.h"
#include "system/OffLoop.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QObject;

namespace engine
{

// One step of a short link's way: the address asked, the status it answered, and where it sent on.
struct Hop {
    std::string url;
    long status = 0;
    std::string location{};
};

// Where a short link leads, without opening anything.
struct Expansion {
    bool ok = false;
    std::string target{};    // the long link: an http or https address
    std::vector<Hop> hops{}; // empty when the account's own service told it
    bool viaService = false; // told by the account's service through its API, which counts no visit
    bool downgraded = false; // an https address sent on to plain http on the way
    std::string error{};     // why there is no target, in plain words
    std::string note{};      // with a target: what is still worth saying (it did not answer itself)
};

// Expands short links. A link of the account's own server (its service and host) is asked of the
// service itself, with the account's key; any other is followed hop by hop, one request a hop and
// none followed automatically: HEAD (GET where HEAD is refused), at most kMostHops, no key, no
// cookie, stopped at a loop, at an address that is not http or https, and at an answer that is not
// a redirect. Waits for each answer (a command line, a tray action run to its end). The whole expansion
// takes at most the limits' totalTimeoutMs (30 s), however many hops: where time runs out on the way,
// the address reached so far is the target, with a note that says it was not followed further.
class Expander
{
public:
    static constexpr int kMostHops = 10;
    explicit Expander(std::string apiBase, const sys::HttpClient::Limits& limits = {},
                      const services::Catalog& catalog = services::BuiltInCatalog());
    Expansion ExpandNow(const std::string& link, const Account& account);
    // Stops the transfers of ExpandNow when `cancel` is set from another thread (sys::OffLoop).
    void SetCancel(std::shared_ptr<const std::atomic<bool>> cancel) { http_.SetCancel(std::move(cancel)); }

private:
    Expansion ByService(const std::string& link, const Account& account);
    Expansion ByHops(const std::string& link);
    // Asks `url` for its status and Location into `hop` (HEAD, then GET where HEAD is refused); "" or
    // why no answer came.
    std::string Visit(const std::string& url, Hop& hop, bool& timedOut);
    // The expansion ends with `failure` at `url`: where the hops so far lead, or why nothing is known.
    void Unanswered(Expansion& expansion, const std::string& url, std::string failure, bool timedOut) const;
    // Fits the next request into what is left of the expansion's time; false when nothing is left.
    bool LimitToDeadline();
    bool Expired() const;

    std::string apiBase_;
    sys::HttpClient::Limits limits_;
    const services::Catalog* catalog_;
    sys::HttpClient http_;
    std::chrono::steady_clock::time_point deadline_{};
    bool cutShort_ = false; // the request under way has less time than its limits give
};

// Expansions for a front with an event loop: each on a thread of its own, since each hop may take the
// request's whole time-out, with the answer handed to `done` on the owner's thread. Nothing is handed
// on once the owner is gone, and its going stops the transfers and joins the threads: the account and
// its key go with it.
class BackgroundExpansions
{
public:
    explicit BackgroundExpansions(std::string apiBase) : apiBase_(std::move(apiBase)) {}
    void Start(std::string link, Account account, std::function<void(const Expansion&)> done);

private:
    std::string apiBase_;
    std::vector<std::unique_ptr<sys::OffLoop>> runners_;
};

} // namespace engine
