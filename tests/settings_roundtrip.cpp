// SPDX-License-Identifier: GPL-3.0-or-later
// Saves credentials in one process and reads them back in another, as two runs of the program would.
//   settings_roundtrip save <pref.xml>   (login and key on stdin, one a line)
//   settings_roundtrip load <pref.xml>   (expected login and key on stdin; exit 0 when they match)
//   settings_roundtrip away <pref.xml>   (the key's source is out of reach: expects the login, an empty
//                                         key and one notice, then saves as an untouched Pref + OK does)
// The key goes through stdin so that it never shows in a process list.
#include "app/untMain.h"
#include "toolkit/Dialogs.h"

#include <QApplication>
#include <iostream>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const std::string mode = argv[1];
    std::string login, key;
    std::getline(std::cin, login);
    std::getline(std::cin, key);

    bool failed = false;
    int notices = 0;
    toolkit::SetMessageBoxHook([&](toolkit::BoxKind kind, const std::string&, const std::string& text) {
        std::cerr << "box: " << text << "\n";
        if (mode == "away" && kind == toolkit::BoxKind::Information)
            ++notices;
        else
            failed = true;
    });
    app::TfrmMain::Environment env;
    env.settingsPath = argv[2];
    app::TfrmMain window(env);
    if (failed)
        return 1;
    if (mode == "away") {
        if (notices != 1 || window.Login() != login || !window.ApiKey().empty()) {
            std::cerr << "expected the login, no key and one notice\n";
            return 1;
        }
        window.SaveSettings();
        return failed ? 1 : 0;
    }
    if (mode == "save") {
        std::string text = "<settings><login><![CDATA[" + login + "]]></login><apikey><![CDATA[" + key +
                           "]]></apikey></settings>";
        // Take the values in through the file reader, then save them the normal way.
        FILE* f = std::fopen(argv[2], "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        app::TfrmMain reader(env);
        reader.SaveSettings();
        return failed ? 1 : 0;
    }
    const bool same = window.Login() == login && window.ApiKey() == key;
    if (!same)
        std::cerr << "credentials differ (login read: " << window.Login() << ")\n";
    return same ? 0 : 1;
}
