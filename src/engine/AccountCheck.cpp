// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Shortener.h"

#include "engine/Language.h"
#include "engine/services/ServiceHelpers.h"
#include "system/SysUtils.h"

#include <QCoreApplication>

namespace engine
{

// Tests an account without making a link, and reports one Outcome through the callback. Run first
// refuses what can be judged locally, then sends either the service's own probe request, which
// tests the key, or a plain GET to the server's root, which shows just that it answers. The
// completion turns the response into a text for the user. The catalog is kept by pointer and must
// outlive this object.
AccountCheck::AccountCheck(std::string apiBase, const sys::HttpClient::Limits& limits,
                           const services::Catalog& catalog)
    : apiBase_(std::move(apiBase)), catalog_(&catalog)
{
    http_.SetLimits(limits);
}

void AccountCheck::Run(const Account& account, const Done& done)
{
    // One check at a time: an earlier one is aborted even if this run ends below without a
    // request.
    http_.Abort();
    // Every outcome goes through here, so the text is made displayable in one place. done is
    // copied, as it may be called after Run has returned.
    auto tell = [done](Outcome outcome) {
        outcome.text = sys::Displayable(outcome.text);
        if (done)
            done(outcome);
    };
    const services::Catalog::Entry info = catalog_->Find(account.service);
    // An unknown service need not be a Problem, so it is tested separately and gets its own text.
    if (sys::Problem problem = Shortener::Problem(account, *catalog_); !info || problem) {
        tell({false, Failure::Request,
              !problem ? QCoreApplication::translate("engine", "This version does not know the service")
                             .toStdString()
                       : problem.Why()});
        return;
    }
    // Shared because the completion still needs the service for ReadProbe after Run has returned.
    std::shared_ptr<services::LinkService> service = catalog_->Make(account.service, apiBase_);
    std::optional<services::Request> request;
    try {
        request = service->ProbeRequest(Shortener::ParametersFor(account, LinkChoice{}));
    } catch (const std::exception& e) {
        tell({false, Failure::Request, e.what()});
        return;
    }
    // No probe request means the service has no way to test a key by itself.
    const bool keyTested = request.has_value();
    // An empty keyCaption marks a service that asks for no key, so a missing key stops the test
    // just where one is expected.
    if (keyTested && account.apiKey.empty() && !info->keyCaption.empty()) {
        tell({false, Failure::Request,
              info->keyHelp.empty()
                  ? QCoreApplication::translate("engine", "There is no key to test yet").toStdString()
                  : QCoreApplication::translate("engine", "There is no key to test yet — %1")
                        .arg(QString::fromStdString(services::ServiceText(info->keyHelp)))
                        .toStdString()});
        return;
    }
    if (!keyTested) {
        // Only whether the server answers at all: its root, with nothing of the account.
        const std::string base = !info->origin.empty()          ? info->origin
                                 : !account.server.empty()      ? account.server
                                 : !info->defaultServer.empty() ? info->defaultServer
                                                                : apiBase_;
        request = services::Request{"GET", services::detail::Join(base, "/"), {}, {}};
    }
    // A redirect is judged as the answer itself: a 301 fails a key test, but still proves that the
    // server answers.
    request->followRedirects = false;
    // The authority keeps a port, so the user reads "example.org:8443" and not the bare host.
    const std::string host = QUrl(QString::fromStdString(request->url)).authority().toStdString();
    const bool keyed = !account.apiKey.empty() && !info->keyCaption.empty();
    // Captures by value, since the locals of Run are gone by the time the answer arrives.
    auto completion = [service, keyTested, keyed, host, tell](const sys::HttpClient::Response* response,
                                                              const sys::HttpClient::Failure& error) {
        if (!response) {
            tell({false, TransportFailure(error.kind), error.text});
            return;
        }
        // Even a 404 or a 500 counts as success here.
        if (!keyTested) {
            // Any answer at all: the name resolves, the connection and its certificate hold.
            const QString answers =
                keyed ? QCoreApplication::translate("engine", "The server at %1 answers; this "
                                                              "service checks the key only when "
                                                              "a link is made")
                      : QCoreApplication::translate("engine", "The server at %1 answers");
            tell({true, Failure::None, answers.arg(QString::fromStdString(host)).toStdString()});
            return;
        }
        if (response->status < 200 || response->status >= 300) {
            const Result failed = AnswerFailure(response->status, "");
            tell({false, failed.failure, failed.detail});
            return;
        }
        try {
            // A 2xx status is not enough: ReadProbe throws when the body does not bear it out, and
            // that is reported as a failed answer with no HTTP status (0). Text it returns is
            // added in brackets.
            const std::string found = service->ReadProbe(*response);
            const QString works =
                QCoreApplication::translate("engine", "It works: the server answered and accepted the key");
            tell(
                {true, Failure::None,
                 (found.empty() ? works : QStringLiteral("%1 (%2)").arg(works, QString::fromStdString(found)))
                     .toStdString()});
        } catch (const std::exception& e) {
            const Result failed = AnswerFailure(0, e.what());
            tell({false, failed.failure, failed.detail});
        }
    };
    // A request that cannot even be started is reported through the same callback, not thrown at
    // the caller.
    try {
        http_.Start(*request, completion);
    } catch (const std::exception& e) {
        tell({false, Failure::Request, e.what()});
    }
}

} // namespace engine
