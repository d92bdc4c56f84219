// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/BrowserLinks.h"
#include "engine/Core.h"

#include <QByteArray>
#include <QJsonObject>
#include <memory>
#include <string>
#include <vector>

namespace browser
{

// The extensions that may call the host, as its manifests name them: Chromium's by origin
// ("chrome-extension://<id>/"), Firefox's by add-on id.
struct Callers {
    std::vector<std::string> chromiumOrigins;
    std::vector<std::string> firefoxIds;
};
// The build's own extension (SNIPWELL_CHROMIUM_EXTENSION_ID, SNIPWELL_FIREFOX_EXTENSION_ID).
Callers OurExtension();

// Whether the browser started the host for one of `callers`. Chromium passes the caller's origin as
// the first argument; Firefox passes the manifest's path, then the add-on's id. The browser checks the
// manifest itself; this is for a host started some other way, by a page or a program that is not ours.
bool AllowedCaller(const std::vector<std::string>& arguments, const Callers& callers);

// The native messaging host: started by the browser for the extension, it reads requests from the
// browser's pipe and answers each with one frame, until the browser closes the pipe. A link to shorten
// goes to the running Snipwell of the session where there is one, so that its history, notifications
// and tray see it; without one, and for the other requests, the host answers with an engine of its own
// over the same pref.xml and history. Nothing a frame holds reaches a service unless it reads as a
// request; a key or a setting never reaches the browser.
class Host
{
public:
    explicit Host(engine::Core::Environment environment);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Serves the frames of standard input to standard output: 0 when the browser closed the pipe between
    // messages, 1 after a frame that could not be read (too long: an error frame first; cut off: none, there
    // is no one left to tell).
    int Serve();
    // The answer to one message.
    QJsonObject Answer(const QByteArray& message);

    // How long a running instance may take over one link before the host gives up on it.
    static constexpr int kInstanceWaitMs = 125000;

private:
    // The running instance's answer to `message`; false (and nothing asked) when none is running.
    bool AskInstance(const engine::BrowserRequest& request, QJsonObject& answer);
    // The host's own engine, loaded at its first use; nullptr with `why` when pref.xml cannot be read.
    engine::Core* Direct(std::string& why);

    engine::Core::Environment environment_;
    std::unique_ptr<engine::Core> core_;
    std::unique_ptr<engine::BrowserAnswers> answers_;
    std::string loadFailure_;
};

} // namespace browser
