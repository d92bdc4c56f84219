// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Expander.h"

#include <QCoreApplication>
#include <sodium.h>

#include "engine/Language.h"
#include "engine/LinkManager.h"
#include "engine/Shortener.h"
#include "system/SysUtils.h"

#include <QUrl>
#include <algorithm>
#include <set>

namespace engine
{

namespace
{

// The host and port of an address: two servers on one host are two servers.
QString Host(const std::string& address)
{
    // An address without a host gives "", which ExpandNow must not take for a match.
    const QUrl url(QString::fromStdString(address));
    if (url.host().isEmpty())
        return {};
    // The port is always written out, so an https address with ":443" and one without compare
    // equal, while http on the same host gives ":80" and differs.
    return url.host().toLower() + ":" + QString::number(url.port(url.scheme() == "http" ? 80 : 443));
}

// The address as the hops show it: an international host in its ASCII form, so that a look-alike letter
// shows as what it is.
std::string AsciiForm(const std::string& address)
{
    return QUrl(QString::fromStdString(address)).toString(QUrl::FullyEncoded).toStdString();
}

// Rounds up to whole seconds: 1500 ms gives (1500 + 999) / 1000 = 2, and 1 ms gives 1, not 0.
std::string Seconds(long ms)
{
    return std::to_string((ms + 999) / 1000) + " s";
}

} // namespace

// The limits are kept besides being set on http_, so that each request is shortened from the full
// values and not from the last shortened ones.
Expander::Expander(std::string apiBase, const sys::HttpClient::Limits& limits,
                   const services::Catalog& catalog)
    : apiBase_(std::move(apiBase)), limits_(limits), catalog_(&catalog)
{
    http_.SetLimits(limits);
}

bool Expander::Expired() const
{
    return std::chrono::steady_clock::now() >= deadline_;
}

// Must run before each request, so that all of them together fit in one deadline. False means no
// time is left and no request should start.
bool Expander::LimitToDeadline()
{
    // Cut to whole milliseconds, so less than one left counts as none.
    const long left = long(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now())
            .count());
    if (left <= 0)
        return false;
    sys::HttpClient::Limits limits = limits_;
    // A time-out cut short here is the expansion's own, whatever the clock says a moment later.
    cutShort_ = left < limits.totalTimeoutMs || left < limits.connectTimeoutMs;
    // With limits of 10 s in total and 5 s to connect, and 3 s left, both become 3 s; with 7 s
    // left only the total is shortened.
    limits.totalTimeoutMs = std::min(limits.totalTimeoutMs, left);
    limits.connectTimeoutMs = std::min(limits.connectTimeoutMs, left);
    http_.SetLimits(limits);
    return true;
}

// Tries the account's own service first when the link is on one of its hosts, and follows the
// redirects otherwise or when the service gives no usable answer.
Expansion Expander::ExpandNow(const std::string& written, const Account& account)
{
    const std::string link = sys::Trim(written);
    // Set once for the whole expansion: time spent asking the service is no longer there for the
    // redirects.
    deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits_.totalTimeoutMs);
    if (!services::IsWebAddress(link))
        return {.error = Said(QT_TRANSLATE_NOOP("engine", "Not a web link: %1"),
                              {sys::Displayable(link.substr(0, 200))})};
    // The key goes only to the server it was entered for: the service is asked only about its own links.
    const services::Catalog::Entry info = catalog_->Find(account.service);
    const QString host = Host(link);
    // A server the user entered goes before the service's default one. With neither, own is empty.
    const QString own = Host(!account.server.empty() ? account.server : info ? info->defaultServer : "");
    // The known hosts carry no scheme and are compared as https. An http link on such a host has
    // port 80, does not match here and goes without the key unless it matches own.
    const bool serviceHost =
        info &&
        (std::any_of(info->linkHosts.begin(), info->linkHosts.end(),
                     [&](const std::string& known) { return host == Host("https://" + known); }) ||
         (info->linksOnDomain && !account.domain.empty() && host == Host("https://" + account.domain)));
    // The isEmpty test keeps two addresses without a host from counting as the same server.
    if (info && !Shortener::Problem(account, *catalog_) && !account.apiKey.empty() &&
        (serviceHost || (!own.isEmpty() && host == own))) {
        // A link the service does not know is no secret of the account's: followed as any other.
        if (Expansion told = ByService(link, account); told.ok)
            return told;
    }
    return ByHops(link);
}

// An expansion whose ok is false sends ExpandNow on to the redirects; its error text is not shown
// from there.
Expansion Expander::ByService(const std::string& link, const Account& account)
{
    std::shared_ptr<services::LinkService> service = catalog_->Make(account.service, apiBase_);
    std::optional<services::Request> request;
    try {
        request = service->ExpandRequest(Shortener::ParametersFor(account, {}), {link});
    } catch (const std::exception& e) {
        return {.error = e.what()};
    }
    // The service has no request for looking up a link, so the plain result with ok false is
    // returned.
    if (!request)
        return {};
    request->followRedirects = false;
    Expansion expansion;
    expansion.viaService = true;
    // Captures by reference, which relies on Perform having called it before it returns: expansion
    // is read right after.
    auto done = [&](const sys::HttpClient::Response* response, const sys::HttpClient::Failure& error) {
        if (!response) {
            expansion.error = error.text;
            return;
        }
        try {
            expansion.target = service->ReadExpand(*response);
        } catch (const std::exception& e) {
            expansion.error = ReaderFailure(response->status, e).error;
            return;
        }
        // Both forms are checked, because the ASCII form is the one handed on and converting may
        // change what the address is.
        if (!services::IsWebAddress(expansion.target) ||
            !services::IsWebAddress(AsciiForm(expansion.target))) {
            expansion.error =
                Said(QT_TRANSLATE_NOOP("engine", "The service says it leads to an address that is not "
                                                 "a web link, which is not opened: %1"),
                     {sys::Displayable(expansion.target.substr(0, 200))});
            // A refused address stays in the message only, so no caller finds it as a target.
            expansion.target.clear();
            return;
        }
        expansion.target = AsciiForm(expansion.target);
        expansion.ok = true;
    };
    try {
        // Out of time: ByHops then meets the same deadline in Visit and reports it.
        if (!LimitToDeadline())
            return {};
        http_.Perform(*request, done);
    } catch (const std::exception& e) {
        expansion.error = e.what();
    }
    return expansion;
}

// Makes one hop and fills in its status and Location. Returns "" once the server has answered,
// whatever the status, and the reason otherwise.
std::string Expander::Visit(const std::string& url, Hop& hop, bool& timedOut)
{
    std::string failure;
    // HEAD saves fetching the page. GET follows only when the server refuses the method with 405
    // or 501.
    for (const char* method : {"HEAD", "GET"}) {
        failure.clear();
        // Nothing left: Expired() tells it as the deadline's.
        if (!LimitToDeadline())
            return "no answer in time";
        bool refused = false;
        auto done = [&](const sys::HttpClient::Response* response, const sys::HttpClient::Failure& error) {
            if (!response) {
                failure = error.text;
                // Kept apart from the text so that Unanswered can tell a time-out shortened by the
                // deadline from a server's own failure.
                timedOut = error.kind == sys::HttpClient::Failure::Kind::Timeout;
                return;
            }
            hop.status = response->status;
            refused = std::string(method) == "HEAD" && (response->status == 405 || response->status == 501);
            for (const auto& [name, value] : response->headers)
                if (QString::fromStdString(name).compare("Location", Qt::CaseInsensitive) == 0)
                    hop.location = sys::Trim(value);
        };
        // Drops what a refused HEAD may have sent, so that the Location is the one from the last
        // answer.
        hop.location.clear();
        try {
            // Redirects are not followed by the client, so each one comes back here as a hop of
            // its own.
            http_.Perform({method, url, {}, {}, false}, done);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        // Also ends the loop after a failed HEAD: refused is still false then, and no GET is
        // tried.
        if (!refused)
            break;
    }
    return failure;
}

// Decides what silence means: for the link itself it is an error, after at least one redirect it
// is a result with a note.
void Expander::Unanswered(Expansion& expansion, const std::string& url, std::string failure,
                          bool timedOut) const
{
    // One expansion waits for so long at the most, whatever each hop would take.
    if (Expired() || (timedOut && cutShort_))
        failure =
            expansion.hops.empty()
                ? Said(QT_TRANSLATE_NOOP("engine", "No answer within %1"), {Seconds(limits_.totalTimeoutMs)})
                : Said(QT_TRANSLATE_NOOP("engine", "the way took more than %1 in all, after %2 redirects"),
                       {Seconds(limits_.totalTimeoutMs), std::to_string(expansion.hops.size())});
    // Where the last redirect pointed is where the link leads, answering or not.
    if (!expansion.hops.empty()) {
        expansion.ok = true;
        expansion.target = url;
        expansion.note = Said(QT_TRANSLATE_NOOP("engine", "It was not checked further: %1"), {failure});
    } else {
        expansion.error = failure;
    }
}

// One turn for each address, ending in a target or an error. The loop and count checks come before
// the request, so a repeated address is not visited again.
Expansion Expander::ByHops(const std::string& link)
{
    Expansion expansion;
    std::set<std::string> seen;
    std::string url = link;
    for (;;) {
        // For A to B to A, the third turn finds A already in the set and stops with two hops
        // recorded.
        if (!seen.insert(url).second) {
            expansion.error =
                Said(QT_TRANSLATE_NOOP("engine", "The redirects go round in a loop, back to %1"), {url});
            return expansion;
        }
        if (int(expansion.hops.size()) >= kMostHops) {
            expansion.error = Said(QT_TRANSLATE_NOOP("engine", "More than %1 redirects; stopped at %2"),
                                   {std::to_string(kMostHops), url});
            return expansion;
        }
        Hop hop{url};
        bool timedOut = false;
        if (std::string failure = Visit(url, hop, timedOut); !failure.empty()) {
            Unanswered(expansion, url, std::move(failure), timedOut);
            return expansion;
        }
        // Added only after an answer, so the size Unanswered reports is the number of redirects
        // followed so far.
        expansion.hops.push_back(hop);
        // A 3xx without a Location, such as 304, leads nowhere and counts as the end of the way.
        const bool redirect = hop.status >= 300 && hop.status < 400 && !hop.location.empty();
        if (!redirect) {
            // A single hop is the link itself, so nothing was expanded.
            if (expansion.hops.size() == 1) {
                expansion.error =
                    Said(QT_TRANSLATE_NOOP("engine", "It does not redirect: %1 answers %2 itself"),
                         {url, std::to_string(hop.status)});
                return expansion;
            }
            expansion.ok = true;
            expansion.target = url;
            return expansion;
        }
        // A Location may be relative: "/b" is resolved against the address just visited.
        const QUrl next =
            QUrl(QString::fromStdString(url)).resolved(QUrl(QString::fromStdString(hop.location)));
        const std::string nextText = next.toString(QUrl::FullyEncoded).toStdString();
        if (!services::IsWebAddress(nextText)) {
            expansion.error =
                Said(QT_TRANSLATE_NOOP("engine", "It leads to an address that is not a web link, which "
                                                 "is not opened: %1"),
                     {sys::Displayable(hop.location.substr(0, 200))});
            return expansion;
        }
        // Set when any step goes from https to http, and not taken back if a later one returns to
        // https.
        if (url.rfind("https://", 0) == 0 && nextText.rfind("http://", 0) == 0)
            expansion.downgraded = true;
        url = nextText;
    }
}

void BackgroundExpansions::Start(std::string link, Account account,
                                 std::function<void(const Expansion&)> done)
{
    // Those that handed their answer back are done with.
    std::erase_if(runners_, [](const std::unique_ptr<sys::OffLoop>& runner) { return !runner->Running(); });
    // Held by unique_ptr, so the runner stays where it is when the vector grows or drops others.
    sys::OffLoop& runner = *runners_.emplace_back(std::make_unique<sys::OffLoop>());
    // The work owns copies of all it needs, as Start returns before it is done. It is mutable so
    // that the key can be wiped and done moved out.
    runner.Run([link = std::move(link), account = std::move(account), apiBase = apiBase_,
                cancel = runner.Cancelled(), done = std::move(done)]() mutable -> std::function<void()> {
        Expansion expansion;
        try {
            // Each run has its own Expander, since the deadline and the connection belong to one
            // expansion at a time.
            Expander expander(apiBase);
            expander.SetCancel(cancel);
            expansion = expander.ExpandNow(link, account);
        } catch (const std::exception& e) {
            expansion.error = e.what();
        }
        // Reached after an exception too, because the handler above does not throw on.
        sodium_memzero(account.apiKey.data(), account.apiKey.size());
        // done is not called here but handed back inside a function, for the runner to call with
        // the result.
        return [done = std::move(done), expansion = std::move(expansion)] { done(expansion); };
    });
}

} // namespace engine
