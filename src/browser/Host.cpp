// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/Host.h"

#include "browser/NativeMessaging.h"
#include "engine/Language.h"
#include "system/InstanceSocket.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <algorithm>

namespace browser
{

namespace
{

// Answers a browser extension's requests over native messaging, one frame at a time, until the
// pipe ends or can no longer be followed. Serve reads a frame, Answer turns it into one JSON
// reply, and Serve writes that back before reading the next. A request to shorten goes first to a
// running instance through its socket; without one, and for the other actions, the host works
// through a core of its own, which Direct makes on first need and keeps for later requests.
// Failures travel as ordinary replies carrying a reason and a kind.
QByteArray Compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The account is left out when empty, so the receiver sees no such member instead of an empty
// name.
QJsonObject RequestObject(const engine::BrowserRequest& request)
{
    QJsonObject object{{"action", "shorten"}, {"url", QString::fromStdString(request.url)}};
    if (!request.account.empty())
        object.insert("account", QString::fromStdString(request.account));
    return object;
}

} // namespace

Callers OurExtension()
{
    // The extension loaded unpacked (its manifest's key) and the one the package offers packed (the key
    // that signed it).
    return {{"chrome-extension://" SNIPWELL_CHROMIUM_EXTENSION_ID "/",
             "chrome-extension://" SNIPWELL_PACKED_EXTENSION_ID "/"},
            {SNIPWELL_FIREFOX_EXTENSION_ID}};
}

// Chromium passes the caller's origin as the first argument; Firefox passes the manifest's path
// first and the extension's id second. Matches are exact, so an origin without its closing slash
// is refused, as are an empty list and a lone argument that is no origin.
bool AllowedCaller(const std::vector<std::string>& arguments, const Callers& callers)
{
    const auto named = [](const std::vector<std::string>& list, const std::string& value) {
        return std::find(list.begin(), list.end(), value) != list.end();
    };
    if (!arguments.empty() && arguments[0].rfind("chrome-extension://", 0) == 0)
        return named(callers.chromiumOrigins, arguments[0]);
    return arguments.size() >= 2 && arguments[0].rfind("chrome-extension://", 0) != 0 &&
           named(callers.firefoxIds, arguments[1]);
}

Host::Host(engine::Core::Environment environment) : environment_(std::move(environment)) {}

Host::~Host() = default;

// Returns the process's exit code: 0 when the browser ends the pipe between messages or no longer
// takes an answer, 1 when a message is cut short or too long.
int Host::Serve()
{
    for (;;) {
        const Frame frame = ReadFrame();
        switch (frame.kind) {
        case Frame::Kind::End:
            return 0;
        case Frame::Kind::Truncated:
            qWarning("browser host: the browser closed the pipe inside a message");
            return 1;
        case Frame::Kind::TooLong:
            // Nothing of it is read: the pipe cannot be followed past it, so this is the last answer.
            WriteFrame(Compact(engine::BrowserFailure(
                engine::Said(QT_TRANSLATE_NOOP("engine", "The message is longer than %1 MB"),
                             {std::to_string(kMostRequestBytes / (1024 * 1024))}),
                "protocol")));
            return 1;
        case Frame::Kind::Message:
            break;
        }
        QByteArray answer = Compact(Answer(frame.body));
        // The size is that of the compact JSON in bytes. An oversized answer is replaced by a
        // short failure, and the loop goes on to the next request.
        if (answer.size() > qsizetype(kMostAnswerBytes))
            answer = Compact(engine::BrowserFailure(
                engine::Said(
                    QT_TRANSLATE_NOOP("engine", "The answer is longer than %1 MB; ask for fewer links"),
                    {std::to_string(kMostAnswerBytes / (1024 * 1024))}),
                "too_large"));
        if (!WriteFrame(answer))
            return 0; // the browser is gone: nobody is left to answer
    }
}

QJsonObject Host::Answer(const QByteArray& message)
{
    engine::BrowserRequest request;
    std::string kind;
    if (const std::string why = engine::ReadBrowserRequest(message, request, kind); !why.empty())
        return engine::BrowserFailure(why, kind);
    QJsonObject answer;
    if (request.action == engine::BrowserRequest::Action::Shorten && AskInstance(request, answer))
        return answer;
    std::string why;
    if (!Direct(why))
        return engine::BrowserFailure(why, "settings");
    // The reply may come before Answer returns, when quitting a loop not yet running would have no
    // effect; exec would then wait for ever, hence the flag. The callback writes to this method's
    // locals, so the method must not return before it has run.
    bool answered = false;
    QEventLoop loop;
    answers_->Answer(request, [&](const QJsonObject& reply) {
        answer = reply;
        answered = true;
        loop.quit();
    });
    if (!answered)
        loop.exec();
    return answer;
}

// False means only that no channel opened, and the caller may then do the work itself. Once one is
// open the result is true, with either the instance's reply or a failure in `answer`.
bool Host::AskInstance(const engine::BrowserRequest& request, QJsonObject& answer)
{
    const QString path = sys::InstanceSocketPath();
    sys::InstanceChannel channel =
        path.isEmpty() ? sys::InstanceChannel() : sys::InstanceChannel::Connect(path);
    if (!channel.Open())
        return false;
    // The request as read, written anew: nothing but its known members reaches the instance.
    const bool sent = channel.Write("browser\n" + Compact(RequestObject(request)) + '\n');
    const QByteArray line =
        sent ? channel.ReadLine(kInstanceWaitMs, qsizetype(kMostAnswerBytes) + 1) : QByteArray();
    // A failed write, no line and malformed JSON all end up here as a document that is no object.
    const QJsonDocument document = QJsonDocument::fromJson(line.trimmed());
    if (document.isObject()) {
        answer = document.object();
        return true;
    }
    // Whether the link was sent is not known: it is not sent a second time from here.
    qWarning("browser host: the running Snipwell gave no answer (%d bytes)", int(line.size()));
    answer = engine::BrowserFailure(
        engine::Said(QT_TRANSLATE_NOOP("engine", "The running Snipwell did not answer; look in its history")),
        "instance");
    return true;
}

// Returns the core, still owned by the host, or null with the reason in `why`. Loading is tried
// once: a failure is remembered and given again to each later request.
engine::Core* Host::Direct(std::string& why)
{
    if (core_) {
        why = loadFailure_;
        return loadFailure_.empty() ? core_.get() : nullptr;
    }
    // Set before Load, so that a failed load also counts as tried; `answers_` works on this core
    // and needs it to stay.
    core_ = std::make_unique<engine::Core>(environment_);
    answers_ = std::make_unique<engine::BrowserAnswers>(*core_);
    try {
        for (const engine::Notice& notice : core_->Load())
            if (notice.severity != engine::Notice::Severity::Information)
                qWarning("browser host: %s", notice.text.c_str());
    } catch (const std::exception& e) {
        loadFailure_ = e.what();
    }
    why = loadFailure_;
    return loadFailure_.empty() ? core_.get() : nullptr;
}

} // namespace browser
