// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace engine
{

// The languages the program speaks: its English source texts and the translations compiled into it
// (":/i18n/snipwell_<code>.qm"). A language is kept in pref.xml's <language> as its code; "" follows
// the user's environment.
inline constexpr const char* kLanguages[] = {"en", "ru"};

// The language to speak for the choice kept in pref.xml: `choice` itself when it is one we ship;
// otherwise (""; a language we do not ship) the first of the user's languages that we ship, read as
// gettext does: LANGUAGE's list first (so LANGUAGE=ru speaks Russian even under LANG=C), then the
// first set of LC_ALL, LC_MESSAGES and LANG; English when none is ours.
std::string ChooseLanguage(const std::string& choice);

// What pref.xml at `settingsPath` (while it does not exist: at `defaultsFrom`, as SettingsFile reads)
// keeps in <language>, or "" when there is none or the file cannot be read: the language is chosen
// before anything else is loaded, and a broken file is reported by whatever loads it next.
std::string KeptLanguage(const std::string& settingsPath, const std::string& defaultsFrom = {});

// Has the running application speak ChooseLanguage(`kept`) and returns it: our translation and Qt's
// own (its dialogs' buttons; from Qt's translations folder, where Debian's qt6-translations-l10n puts
// them), and, for a language kept in pref.xml over the environment's, numbers and dates in it too.
// English needs no translation. A translation that is missing or cannot be read leaves the texts in
// English; nothing here fails. Call it once, when the QCoreApplication exists, before any text is made.
std::string SpeakLanguage(const std::string& kept);

// The language SpeakLanguage was last told ("en" before it ran).
std::string SpokenLanguage();

// `text`, a source text of `context` (marked where it stands with QT_TRANSLATE_NOOP), in the language
// the application speaks, each %1...%9 replaced by `parts` in one pass: a part that holds "%2" itself
// (a link, a file name, a server's words) stays as it is.
std::string Translated(const char* context, const char* text, const std::vector<std::string>& parts = {});
// The same in the engine's own context.
inline std::string Said(const char* text, const std::vector<std::string>& parts = {})
{
    return Translated("engine", text, parts);
}

// `count` things in words, from a numerus source text of the engine's context marked with
// QT_TRANSLATE_N_NOOP ("%n domain(s)"): the translation's plural form where the language has one, and
// in English "1 domain", "2 domains".
std::string Counted(const char* text, long long count);

} // namespace engine
