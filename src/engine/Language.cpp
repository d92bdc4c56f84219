// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Language.h"

#include "system/SysUtils.h"
#include "system/XmlDocument.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string_view>

namespace engine
{

namespace
{

// Chooses the language the program speaks, loads its translations and turns source texts into
// finished sentences. ChooseLanguage weighs the kept choice against the environment, and
// SpeakLanguage stores the result in `spoken` before it installs translators on the application.
// Translated and Counted look texts up through those translators, so a text made before
// SpeakLanguage runs comes out in the English of the source. `spoken` has no lock and is written
// by SpeakLanguage alone.
std::string spoken = "en";

// An exact comparison: "ru_RU" does not match, so locale names go through LanguageOf first. An
// empty code matches nothing, which sends an empty choice on to the environment.
bool Shipped(std::string_view code)
{
    for (const char* language : kLanguages)
        if (code == language)
            return true;
    return false;
}

// "ru_RU.UTF-8", "ru@latin", "ru" → "ru"; "C" and "POSIX" name no language.
std::string LanguageOf(std::string_view locale)
{
    const std::size_t end = locale.find_first_of("_.@");
    return std::string(locale.substr(0, end));
}

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

std::string ChooseLanguage(const std::string& choice)
{
    if (Shipped(choice))
        return choice;
    std::string messages;
    // The first variable that is not empty wins, even if its language is not shipped: LC_ALL=C
    // hides LANG=ru_RU, and without LANGUAGE the result is "en".
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (messages = Environment(name); !messages.empty())
            break;
    // LANGUAGE's list, then the messages' locale: the first language we ship wins.
    std::string candidates = Environment("LANGUAGE");
    if (!candidates.empty())
        candidates += ':';
    candidates += messages;
    std::string_view rest = candidates;
    // LANGUAGE="de:ru" with LANG=en_US.UTF-8 makes "de:ru:en_US.UTF-8": "de" is passed over and
    // "ru" is returned. `rest` views `candidates`, which must stay unchanged during the loop.
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        std::string language = LanguageOf(rest.substr(0, colon));
        if (Shipped(language))
            return language;
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return "en";
}

std::string KeptLanguage(const std::string& settingsPath, const std::string& defaultsFrom)
{
    try {
        std::error_code missing;
        std::string path = settingsPath;
        if (!std::filesystem::exists(path, missing) && !defaultsFrom.empty())
            path = defaultsFrom;
        if (!std::filesystem::is_regular_file(path, missing))
            return {};
        sys::TXMLDocument document;
        document.LoadFromFile(path);
        return sys::Trim(document.DocumentElement().ChildNode("language").Text());
    } catch (const std::exception& e) {
        // Reported where the settings are loaded; the language alone falls back to the environment's.
        qInfo("language not read from the settings: %s", e.what());
        return {};
    }
}

std::string SpeakLanguage(const std::string& kept)
{
    spoken = ChooseLanguage(kept);
    // Tests `kept`, not `spoken`: a language taken from the environment leaves the default locale,
    // with its region, as it was.
    if (Shipped(kept))
        QLocale::setDefault(QLocale(QString::fromStdString(spoken)));
    if (spoken == "en")
        return spoken;
    auto* ours = new QTranslator(QCoreApplication::instance());
    if (ours->load(QString::fromStdString(":/i18n/snipwell_" + spoken + ".qm")))
        QCoreApplication::installTranslator(ours);
    else
        qWarning("no %s translation of the program's texts: they stay in English", spoken.c_str());
    auto* qt = new QTranslator(QCoreApplication::instance());
    if (qt->load(QString::fromStdString("qtbase_" + spoken),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    return spoken;
}

std::string SpokenLanguage()
{
    return spoken;
}

std::string Translated(const char* context, const char* text, const std::vector<std::string>& parts)
{
    const std::string translated = QCoreApplication::translate(context, text).toStdString();
    std::string said;
    said.reserve(translated.size());
    for (std::size_t i = 0; i < translated.size(); ++i) {
        // A character below '0' wraps to a huge value and fails the n <= 9 test; a '%' at the very
        // end gives 0. Both are copied as they stand, as is a number beyond `parts`.
        const std::size_t n = i + 1 < translated.size() ? std::size_t(translated[i + 1] - '0') : 0;
        if (translated[i] == '%' && n >= 1 && n <= 9 && n <= parts.size()) {
            said += parts[n - 1];
            ++i;
        } else {
            said += translated[i];
        }
    }
    return said;
}

std::string Counted(const char* text, long long count)
{
    // The lookup takes an int, so a larger count is held at the limit instead of wrapping to
    // another sign.
    QString said = QCoreApplication::translate("engine", text, nullptr,
                                               int(std::clamp<long long>(count, INT_MIN, INT_MAX)));
    // English has no translation of its own: the source's "(s)" is read as English reads it.
    said.replace(QLatin1String("(s)"), count == 1 ? QString() : QStringLiteral("s"));
    return said.toStdString();
}

} // namespace engine
