// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/Core.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <deque>
#include <functional>
#include <string>

namespace engine
{

// What the browser's extension asks of the program, as its native messaging host passes it on: one
// JSON object with "action" and the action's own members. Unknown members are left alone, so an
// extension newer than the program still gets its answer.
// Only what the extension asks is answered: a page that reached the extension's host by another way
// learns nothing of the history, reaches no address through the program and chooses no keyword.
struct BrowserRequest {
    enum class Action { Shorten, Accounts, Qr };
    Action action = Action::Shorten;
    std::string url{};     // shorten, qr: the link
    std::string account{}; // shorten: the account's name as the user sees it; "" for rules, else default
};

// Reads one request. "" when it reads; else why not in words, with `kind` set to the error_kind the
// extension is told: "protocol" (not a JSON object, no action, a member of the wrong type) or
// "unknown_action".
std::string ReadBrowserRequest(const QByteArray& json, BrowserRequest& request, std::string& kind);

// {"ok": false, "error": text, "error_kind": kind}.
QJsonObject BrowserFailure(const std::string& text, const std::string& kind);

// The browser's requests answered with one engine core, as the window's and the host's fronts share
// them. Nothing here ever hands the browser a key, a server address or any other setting: an account
// is its name and its service's name. Widget-free; Shorten needs the event loop of the core's thread.
class BrowserAnswers
{
public:
    // Told of each link the browser had made, after it went to the browser: the window's front copies
    // it, tells the user and refreshes what shows the history.
    struct Hooks {
        std::function<void(const std::string& shortLink, const std::string& longLink,
                           const std::string& account)>
            made{};
        std::function<void(const Core::Recorded&)> recorded{};
    };

    explicit BrowserAnswers(Core& core);
    BrowserAnswers(Core& core, Hooks hooks);
    ~BrowserAnswers();
    BrowserAnswers(const BrowserAnswers&) = delete;
    BrowserAnswers& operator=(const BrowserAnswers&) = delete;

    // Answers `request` through `reply`, once; at once for all but Shorten. Shortening goes
    // one request at a time: while the core is busy with another front's request, the browser's waits
    // for it (at most kMostWaitMs, then it is answered "busy"). Nothing is sent for a request that is
    // not one web link or that the account cannot take as it is; the refusal is the answer.
    using Reply = std::function<void(const QJsonObject& answer)>;
    void Answer(const BrowserRequest& request, Reply reply);
    static constexpr int kMostWaitMs = 60000;

    // The single answers, for a caller that has no event loop running (the host without a window).
    QJsonObject Accounts() const;
    static QJsonObject Qr(const std::string& text);
    // Why `request` may not be sent as it is, as the answer to give; an empty object when it may be.
    QJsonObject Refusal(const BrowserRequest& request, LinkChoice& choice) const;
    // The answer to a shortening that came to `result`.
    QJsonObject Made(const BrowserRequest& request, const Result& result) const;

private:
    struct Waiting {
        BrowserRequest request;
        Reply reply;
        std::int64_t since = 0;
    };
    void Next();

    Core& core_;
    Hooks hooks_;
    std::deque<Waiting> waiting_;
    bool sending_ = false;
    QObject context_; // the retry timer's: nothing fires once the answers are gone
};

} // namespace engine
