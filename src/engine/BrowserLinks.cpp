// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/BrowserLinks.h"

#include "engine/Language.h"
#include "engine/QrCode.h"
#include "system/SysUtils.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <chrono>

namespace engine
{

namespace
{

// Answers a browser's JSON requests: to shorten a link, list the accounts or draw a QR code.
// ReadBrowserRequest validates the JSON, and BrowserAnswers::Answer replies at once to the last
// two, while links to shorten queue in waiting_. Next takes them one at a time, checks each with
// Refusal, waits while Core is busy and hands it to Core::Shorten, whose callbacks reply and start
// the next. sending_ is true while a link of this queue is under way.
QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// Steady, so that a change of the system clock neither cuts a wait short nor prolongs it.
std::int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A member that must be a string when it is there at all.
bool StringMember(const QJsonObject& object, const char* name, std::string& into)
{
    // A missing or null member is fine and leaves the target as it was; a number or an object is
    // refused.
    const QJsonValue value = object.value(QLatin1String(name));
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    into = value.toString().toStdString();
    return true;
}

} // namespace

// Returns "" on success, else the text for the user, with kind as its machine-readable class.
// request may be partly filled after a failure.
std::string ReadBrowserRequest(const QByteArray& json, BrowserRequest& request, std::string& kind)
{
    // Set first, so each early return below carries it; an unknown action replaces it and success
    // clears it.
    kind = "protocol";
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return Said(QT_TRANSLATE_NOOP("engine", "The request is not a JSON object"));
    const QJsonObject object = document.object();
    const QJsonValue action = object.value(QLatin1String("action"));
    if (!action.isString())
        return Said(QT_TRANSLATE_NOOP("engine", "The request names no action"));
    static const std::pair<const char*, BrowserRequest::Action> kActions[] = {
        {"shorten", BrowserRequest::Action::Shorten},
        {"accounts", BrowserRequest::Action::Accounts},
        {"qr", BrowserRequest::Action::Qr},
    };
    bool known = false;
    for (const auto& [name, value] : kActions)
        if (action.toString() == QLatin1String(name)) {
            request.action = value;
            known = true;
        }
    if (!known) {
        kind = "unknown_action";
        // The name comes from outside, so it is cut to 64 characters and made displayable before
        // it is quoted.
        return Said(QT_TRANSLATE_NOOP("engine", "Snipwell does not know the action \"%1\""),
                    {sys::Displayable(action.toString().left(64).toStdString())});
    }
    if (!StringMember(object, "url", request.url) || !StringMember(object, "account", request.account))
        return Said(QT_TRANSLATE_NOOP("engine", "A member of the request is not a string"));
    const bool needsUrl =
        request.action == BrowserRequest::Action::Shorten || request.action == BrowserRequest::Action::Qr;
    if (needsUrl && sys::Trim(request.url).empty())
        return Said(QT_TRANSLATE_NOOP("engine", "The request gives no link"));
    kind.clear();
    return {};
}

QJsonObject BrowserFailure(const std::string& text, const std::string& kind)
{
    return {{"ok", false}, {"error", Q(text)}, {"error_kind", Q(kind)}};
}

BrowserAnswers::BrowserAnswers(Core& core) : core_(core) {}

BrowserAnswers::BrowserAnswers(Core& core, Hooks hooks) : core_(core), hooks_(std::move(hooks)) {}

BrowserAnswers::~BrowserAnswers() = default;

// Accounts and QR codes need no network and are answered before this returns, even while links
// wait. A link is answered later or at once, depending on the queue and Core.
void BrowserAnswers::Answer(const BrowserRequest& request, Reply reply)
{
    switch (request.action) {
    case BrowserRequest::Action::Accounts:
        reply(Accounts());
        return;
    case BrowserRequest::Action::Qr:
        reply(Qr(request.url));
        return;
    case BrowserRequest::Action::Shorten:
        break;
    }
    waiting_.push_back({request, std::move(reply), NowMs()});
    Next();
}

// Called for a new request, after a finished one and by the retry timer. A call that finds a link
// under way or an empty queue does nothing.
void BrowserAnswers::Next()
{
    while (!sending_ && !waiting_.empty()) {
        Waiting& first = waiting_.front();
        LinkChoice choice;
        // Checked when the request's turn comes and again after each wait, so settings changed in
        // the meantime count.
        if (QJsonObject refused = Refusal(first.request, choice); !refused.isEmpty()) {
            // Moved out before pop_front destroys the entry, and popped before the call, so a
            // reply that leads back into Answer finds the queue in order.
            const Reply reply = std::move(first.reply);
            waiting_.pop_front();
            reply(refused);
            continue;
        }
        if (core_.Busy()) {
            // Another front's request (the strip's, the tray's) is under way: this one follows it.
            if (NowMs() - first.since > kMostWaitMs) {
                // The time counts from Answer, including what was spent behind earlier requests.
                const Reply reply = std::move(first.reply);
                waiting_.pop_front();
                reply(BrowserFailure(
                    Said(QT_TRANSLATE_NOOP("engine", "Snipwell is still busy with another link; try again")),
                    "busy"));
                continue;
            }
            // Core is asked again in 100 ms. With context_ as the timer's context, the call is
            // dropped once that object is gone.
            QTimer::singleShot(100, &context_, [this] { Next(); });
            return;
        }
        // first refers into the queue and dangles after pop_front; from here on just taken is
        // used.
        Waiting taken = std::move(first);
        waiting_.pop_front();
        const std::string account = [&] {
            const Account* a = core_.AccountFor(taken.request.url, choice);
            return a ? core_.NameOf(*a) : std::string();
        }();
        // Shared between deliver and the code after Shorten, which must know whether a reply has
        // already gone out.
        auto answered = std::make_shared<bool>(false);
        Core::Delivery delivery;
        // taken is copied into the callback, as this pass of the loop may be over when the result
        // comes.
        delivery.deliver = [this, taken, account, answered](const Result& result) {
            *answered = true;
            taken.reply(Made(taken.request, result));
            // The browser gets its reply before the hook runs, and the hook hears of links really
            // made, not of failures.
            if (result.Ok() && !result.shortLink.empty() && hooks_.made)
                hooks_.made(result.shortLink, sys::Trim(taken.request.url), account);
        };
        delivery.recorded = [this](const Core::Recorded& recorded) {
            if (hooks_.recorded)
                hooks_.recorded(recorded);
        };
        delivery.finished = [this] {
            sending_ = false;
            // Deferred to the event loop, so that the next link does not start from inside Core's
            // callback.
            QTimer::singleShot(0, &context_, [this] { Next(); });
        };
        // Set before the call: if finished ran during Shorten, setting it afterwards would leave
        // it true and stall the queue.
        sending_ = true;
        // false means the link was not taken on. The busy reply is then sent unless deliver has
        // already answered, so the browser does not get two.
        if (!core_.Shorten(taken.request.url, choice, delivery)) {
            sending_ = false;
            if (!*answered)
                taken.reply(BrowserFailure(
                    Said(QT_TRANSLATE_NOOP("engine", "Snipwell is still busy with another link; try again")),
                    "busy"));
        }
    }
}

// An empty object means the request may go ahead, with choice filled in for Core::Shorten. The
// tests run from the link itself to the account and then to its settings.
QJsonObject BrowserAnswers::Refusal(const BrowserRequest& request, LinkChoice& choice) const
{
    // The tray's rule: a page of another scheme (about:, file:, the browser's own) is nobody's link.
    if (!services::IsOneLink(request.url))
        return BrowserFailure(Said(QT_TRANSLATE_NOOP("engine", "This is not a web link: %1"),
                                   {sys::Displayable(request.url.substr(0, 200))}),
                              "request");
    choice.account = request.account;
    if (!request.account.empty() && !core_.FindAccount(request.account))
        return BrowserFailure(Said(QT_TRANSLATE_NOOP("engine", "There is no account called \"%1\""),
                                   {sys::Displayable(request.account)}),
                              "settings");
    if (const engine::Refusal refusal = core_.SendingProblem(choice, Core::KeyRule::Require, request.url))
        return BrowserFailure(refusal.reason.empty() ? refusal.text : refusal.reason, "settings");
    // The browser has nowhere to ask an imported definition's questions.
    LinkChoice answered = choice;
    // Works on a copy, which replaces choice once no question is left open.
    if (!core_.Unanswered(answered).empty())
        return BrowserFailure(
            Said(QT_TRANSLATE_NOOP("engine", "This service asks questions before each link: shorten "
                                             "such links in the Snipwell window")),
            "settings");
    choice = std::move(answered);
    return {};
}

// A success without a short link is still a failure for the browser, reported as "no_link".
QJsonObject BrowserAnswers::Made(const BrowserRequest& request, const Result& result) const
{
    if (result.Ok() && !result.shortLink.empty()) {
        LinkChoice choice{.account = request.account};
        const Account* account = core_.AccountFor(request.url, choice);
        QJsonObject answer{{"ok", true},
                           {"short", Q(result.shortLink)},
                           {"long", Q(sys::Trim(request.url))},
                           {"account", Q(account ? core_.NameOf(*account) : std::string())}};
        if (!result.message.empty())
            answer.insert("note", Q(result.message));
        return answer;
    }
    if (result.Ok())
        return BrowserFailure(Said(QT_TRANSLATE_NOOP("engine", "The service returned no short link")),
                              "no_link");
    std::string message = result.message;
    // A general failure says little by itself, so the detail is added, giving "<general text>
    // (<detail>)". Other kinds keep their own message.
    if (result.kind == Result::Kind::Failed && !result.detail.empty())
        message = GeneralFailure() + " (" + result.detail + ")";
    return BrowserFailure(message, FailureName(result.failure));
}

QJsonObject BrowserAnswers::Accounts() const
{
    QJsonArray accounts;
    // The first account in Core's list is the default one; the rest get false.
    bool first = true;
    for (const Account* account : core_.Accounts()) {
        const services::Catalog::Entry service = core_.Catalog().Find(account->service);
        accounts.append(QJsonObject{{"name", Q(core_.NameOf(*account))},
                                    {"service", Q(service ? service->name : account->service)},
                                    {"default", first}});
        first = false;
    }
    return {{"ok", true}, {"accounts", accounts}};
}

QJsonObject BrowserAnswers::Qr(const std::string& text)
{
    try {
        const QrCode code = EncodeQr(text);
        QString modules;
        modules.reserve(qsizetype(code.dark.size()));
        // One character for each module, in the order of code.dark; the reader needs size to split
        // the string into rows.
        for (const bool dark : code.dark)
            modules += dark ? QLatin1Char('1') : QLatin1Char('0');
        return {{"ok", true}, {"size", code.size}, {"modules", modules}};
    } catch (const std::exception& e) {
        // Text that cannot be encoded becomes a refusal of this request instead of an exception in
        // the caller.
        return BrowserFailure(e.what(), "request");
    }
}

} // namespace engine
