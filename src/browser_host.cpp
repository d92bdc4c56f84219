// SPDX-License-Identifier: GPL-3.0-or-later
// snipwell-browser-host: the browser's native messaging host (browser/Host.h). The browser starts it
// for our extension with the caller as its arguments and speaks to it over standard input and output.
#include "browser/Host.h"
#include "browser/NativeMessaging.h"
#include "engine/Core.h"
#include "engine/Language.h"
#include "engine/Settings.h"
#include "system/SysUtils.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // The host holds a key while it sends a link: no core dump, no other process reading its memory.
    sys::KeepMemoryOutOfDumps();
    QCoreApplication application(argc, argv);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    engine::Core::Environment environment =
        engine::Core::Located(QCoreApplication::applicationDirPath().toStdString());
    engine::SpeakLanguage(engine::KeptLanguage(environment.settingsPath, environment.settingsDefaultsFrom));
    if (!browser::AllowedCaller(arguments, browser::OurExtension())) {
        // Told to whoever started it, on the pipe as on a terminal: nothing else is read or sent.
        const QJsonObject refusal = engine::BrowserFailure(
            engine::Said(QT_TRANSLATE_NOOP("engine", "Snipwell answers only its own browser extension")),
            "forbidden");
        browser::WriteFrame(QJsonDocument(refusal).toJson(QJsonDocument::Compact));
        return 1;
    }
    browser::Host host(environment);
    return host.Serve();
}
