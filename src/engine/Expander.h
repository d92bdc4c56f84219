#pragma once

#include "engine/Account.h"
#include "engine/services/LinkService.h"
#include "system/HttpClient.h"

#include <chrono>
#include <functional>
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

private:
    Expansion ByService(const std::string& link, const Account& account);
    Expansion ByHops(const std::string& link);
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

// Expands `link` on a thread of its own, since each hop may take the request's whole time-out, and hands
// the answer to `done` on `context`'s thread; nothing is handed on once `context` is gone.
void ExpandInBackground(std::string link, Account account, std::string apiBase, QObject* context,
                        std::function<void(const Expansion&)> done);

} // namespace engine
