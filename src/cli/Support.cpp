// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Support.h"

#include "engine/Language.h"
#include "engine/LinkManager.h"
#include "system/Console.h"
#include "system/SysUtils.h"

#include <QJsonDocument>
#include <algorithm>
#include <ctime>
#include <iostream>
#include <istream>
#include <ostream>
#include <sodium.h>

namespace cli
{

// Helpers that the commands share, built around a loaded engine and the caller's error stream. An
// option parser steps through the arguments with ValueOf, on which NamedValue and LinkField rest,
// and LinkFieldsOf later turns the collected texts into typed values. LoadedCore calls ReadCore
// and then asks whether the account can send; the notices gathered in between keep one problem
// from being printed twice. Secrets and plain lines both come through ReadLine. Failures are
// reported through a return value and a translated text, so the exceptions caught here end as a
// message on the error stream.
std::string Said(const char* text, const std::vector<std::string>& parts)
{
    return engine::Translated("cli", text, parts);
}

std::string Join(const std::vector<std::string>& items)
{
    std::string joined;
    for (const std::string& item : items)
        joined += (joined.empty() ? "" : ", ") + item;
    return joined;
}

bool EndsWith(const std::string& text, std::string_view tail)
{
    // The size test comes first because the subtraction is unsigned: a text shorter than the tail
    // would wrap round to a huge position.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::optional<std::string> ValueOf(const Arguments& arguments, std::size_t& i, std::string_view name,
                                   std::string& error)
{
    const std::string& argument = arguments[i];
    // The character after the name must be '=', so "--tags=x" is not taken for "--tag". "--tag=x"
    // gives "x", and "--tag=" gives an empty value, which still counts as given.
    if (argument.size() > name.size() && argument.compare(0, name.size(), name) == 0 &&
        argument[name.size()] == '=')
        return argument.substr(name.size() + 1);
    if (argument != name)
        return std::nullopt;
    if (i + 1 >= arguments.size()) {
        error = Said(QT_TRANSLATE_NOOP("cli", "%1 needs a value"), {std::string(name)});
        return std::nullopt;
    }
    // Moves the caller's index onto the value, so the caller's own step then passes both. The next
    // argument is taken whatever it looks like, even one that starts with "--".
    return arguments[++i];
}

bool NamedValue(const Arguments& arguments, std::size_t& i,
                std::initializer_list<std::pair<std::string_view, std::optional<std::string>*>> named,
                std::string& error)
{
    for (const auto& [name, target] : named)
        if (std::optional<std::string> value = ValueOf(arguments, i, name, error)) {
            *target = std::move(value);
            return true;
        }
    // Also reached when a name matched but its value was missing, so a caller has to look at
    // `error` before it treats the argument as unknown.
    return false;
}

bool LinkField(const Arguments& arguments, std::size_t& i, LinkFieldOptions& fields, std::string& error)
{
    if (arguments[i] == "--password") {
        fields.password = true;
        return true;
    }
    if (std::optional<std::string> tag = ValueOf(arguments, i, "--tag", error)) {
        // An empty tag is recorded as given but not stored: `--tag ""` alone leaves tagsGiven true
        // with an empty list, which differs from no --tag at all.
        fields.tagsGiven = true;
        if (!tag->empty())
            fields.tags.push_back(*tag);
        return true;
    }
    for (auto [name, target] :
         {std::pair{"--expires", &fields.expires}, std::pair{"--max-visits", &fields.maxVisits}})
        if (std::optional<std::string> value = ValueOf(arguments, i, name, error)) {
            *target = std::move(value);
            return true;
        }
    // Unlike NamedValue, a known option without its value counts as recognised here. This relies
    // on `error` being empty on entry; an older message left in it would make every argument look
    // recognised.
    return !error.empty();
}

std::string UnknownOption(const std::string& argument)
{
    // Cuts at the first '=', so "--foo=abc" is reported as "--foo". Without one, find gives npos
    // and substr keeps the whole argument.
    return Said(QT_TRANSLATE_NOOP("cli", "unknown option: %1"), {argument.substr(0, argument.find('='))});
}

engine::Core::Environment CoreFor(const Environment& environment)
{
    engine::Core::Environment core;
    core.settingsPath = environment.settingsPath;
    core.settingsInUserConfig = environment.settingsInUserConfig;
    core.settingsDefaultsFrom = environment.settingsDefaultsFrom;
    core.protection = environment.protection;
    core.apiBase = environment.apiBase;
    return core;
}

std::unique_ptr<engine::Core> ReadCore(const Environment& environment, std::ostream& err,
                                       std::vector<std::string>* told)
{
    auto core = std::make_unique<engine::Core>(CoreFor(environment));
    try {
        // What reading pref.xml found (an account left out, a key that does not open, a rule whose
        // account is gone) is said once, so that what follows it makes sense.
        for (const engine::Notice& notice : core->Load())
            if (core->Settings().Distrusted().empty()) {
                // `told` gets the bare text without the program's prefix, because SaidAlready
                // compares it with a refusal's own text.
                err << "snipwell: " << notice.text << "\n";
                if (told)
                    told->push_back(notice.text);
            }
    } catch (const std::exception& e) {
        err << "snipwell: " << environment.settingsPath << ": " << e.what() << "\n";
        return nullptr;
    }
    // Distrusted settings yield this one message in place of the notices, which the loop above
    // held back.
    if (!core->Settings().Distrusted().empty()) {
        err << "snipwell: "
            << Said(QT_TRANSLATE_NOOP("cli", "the settings in %1 are not used: %2"),
                    {environment.settingsPath, core->Settings().Distrusted()})
            << "\n";
        return nullptr;
    }
    return core;
}

int SaveSettings(engine::Core& core, std::ostream& err)
{
    try {
        const std::vector<std::string> lost = core.Save();
        for (const std::string& why : lost)
            err << "snipwell: " << why << "\n";
        // A save that left something out counts as a failure for the exit code, even though
        // nothing was thrown.
        return lost.empty() ? 0 : 1;
    } catch (const std::exception& e) {
        err << "snipwell: " << e.what() << "\n";
        return 1;
    }
}

bool SaidAlready(const std::vector<std::string>& told, const engine::Refusal& refusal)
{
    return std::any_of(told.begin(), told.end(), [&refusal](const std::string& text) {
        // The empty check matters: an empty reason is found in every string, and any notice at all
        // would then silence the refusal.
        return text == refusal.text ||
               (!refusal.reason.empty() && text.find(refusal.reason) != std::string::npos);
    });
}

std::unique_ptr<engine::Core> LoadedCore(const Environment& environment, std::ostream& err)
{
    std::vector<std::string> told;
    std::unique_ptr<engine::Core> core = ReadCore(environment, err, &told);
    if (!core)
        return nullptr;
    // The refusal is tested as a condition and lives only in this block. Where a notice has
    // already told the reason, the result is still nullptr, just without a second message.
    if (const engine::Refusal refusal = core->SendingProblem({}, engine::Core::KeyRule::Require)) {
        if (SaidAlready(told, refusal))
            return nullptr;
        err << "snipwell: "
            << (refusal.kind == engine::Refusal::Kind::KeyMissing
                    ? Said(QT_TRANSLATE_NOOP(
                               "cli",
                               "%1: enter it in Pref, or set an account up from here: snipwell account "
                               "add NAME --service ID --key-stdin, then snipwell account default NAME"),
                           {refusal.reason})
                    : refusal.reason)
            << "\n";
        return nullptr;
    }
    return core;
}

bool ReadLine(std::istream& in, std::string& line, bool& tooLong)
{
    line.clear();
    tooLong = false;
    std::streambuf* buffer = in.rdbuf();
    bool any = false;
    // Reads the stream buffer directly, so the stream's own flags play no part until the end of
    // input is set by hand below. `c` stays an int so that byte 0xFF is not mistaken for the end.
    for (int c = buffer->sbumpc(); c != std::char_traits<char>::eof(); c = buffer->sbumpc()) {
        any = true;
        if (c == '\n')
            return true;
        // Bytes past the limit are still consumed, so the next call starts on the next line and
        // not in the middle of this one.
        if (line.size() < kMaxLineBytes)
            line.push_back(char(c));
        else
            tooLong = true;
    }
    in.setstate(std::ios::eofbit);
    // A last line without a line feed still counts as a line; the call after it returns false. An
    // empty line returns true with `line` empty.
    return any;
}

std::optional<std::string> ReadPassword(std::istream& in, std::ostream& err)
{
    std::string line = ReadSecret(in, err, Said(QT_TRANSLATE_NOOP("cli", "Password for the link: ")));
    // End of input, an empty line and an overlong one all arrive here as "" and become nullopt.
    if (line.empty())
        return std::nullopt;
    return line;
}

bool TypedByAPerson(const std::istream& in)
{
    // The terminal test speaks only of the process's own standard input, so it says something
    // about `in` only when both share one buffer.
    return in.rdbuf() == std::cin.rdbuf() && sys::IsTerminal(sys::Stream::Input);
}

std::string ReadSecret(std::istream& in, std::ostream& err, const std::string& prompt)
{
    std::string line;
    bool tooLong = false;
    if (TypedByAPerson(in)) {
        err << prompt << std::flush;
        bool read = false;
        {
            // The inner block ends this object's life before anything more is printed. The line
            // feed after it stands in for the Enter key, which was not echoed.
            const sys::HiddenTyping hidden;
            read = ReadLine(in, line, tooLong);
        }
        err << "\n";
        if (!read)
            return {};
    } else if (!ReadLine(in, line, tooLong)) {
        return {};
    }
    // Input with CR LF endings would otherwise leave a carriage return at the end of the secret:
    // "abc\r" becomes "abc".
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // An overlong secret is refused, not cut short, since a truncated one would be a different
    // secret. sodium_memzero wipes the part read in a way the compiler may not optimise out.
    if (tooLong) {
        sodium_memzero(line.data(), line.size());
        return {};
    }
    return line;
}

bool UseChosenAccount(const Options& options, engine::Core& core, std::ostream& err)
{
    // Use does its work inside the condition: it is called only when an account was named, and its
    // success ends the function.
    if (!options.account || core.Use(*options.account))
        return true;
    std::string known;
    for (const engine::Account* account : core.Accounts())
        known += (known.empty() ? "" : ", ") + core.NameOf(*account);
    err << "snipwell: "
        << Said(QT_TRANSLATE_NOOP("cli", "no account is called %1 (there are: %2)"),
                {sys::Displayable(*options.account), known})
        << "\n";
    return false;
}

std::string JsonText(const QJsonObject& object)
{
    // The compact form has no line breaks of its own, and JSON escapes those inside strings, so
    // one object stays on one line.
    return sys::JsonDisplayable(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString());
}

std::string JsonLine(const std::string& link, const char* field, const std::string& value,
                     const char* errorKind, const std::string& account)
{
    QJsonObject object;
    object.insert("long", QString::fromStdString(link));
    // QJsonObject keeps its keys sorted, so the order of these inserts does not set the order in
    // the output. A `field` equal to a key used here would share its entry.
    object.insert(field, QString::fromStdString(value));
    if (errorKind)
        object.insert("error_kind", errorKind);
    if (!account.empty())
        object.insert("account", QString::fromStdString(account));
    return JsonText(object);
}

std::string LinkFieldsOf(const LinkFieldOptions& fields, std::vector<std::string>& tags,
                         std::optional<std::int64_t>& expires, std::optional<std::int64_t>& maxVisits)
{
    // The outputs are filled in order, so a later error leaves the earlier ones already set; a
    // caller should use them only when "" comes back. An option that was not given leaves its
    // output untouched.
    tags = fields.tags;
    if (fields.expires) {
        expires = engine::ParseExpiry(*fields.expires, std::time(nullptr));
        if (!expires)
            return Said(QT_TRANSLATE_NOOP("cli", "--expires takes a time from now (90m, 12h, 7d, 2w), a date "
                                                 "(2026-12-31) or a time (2026-12-31T18:00), or never: %1"),
                        {*fields.expires});
    }
    if (fields.maxVisits) {
        std::int32_t n = 0;
        // Zero passes and is stored as 0, which is distinct from no limit given; negative numbers
        // are refused.
        if (!sys::TryStrToInt(*fields.maxVisits, n) || n < 0)
            return Said(QT_TRANSLATE_NOOP("cli", "--max-visits takes a number of visits: %1"),
                        {*fields.maxVisits});
        maxVisits = n;
    }
    return {};
}

std::optional<engine::HistoryEntry> HistoryEntryFor(engine::History& history, const std::string& shortLink,
                                                    const engine::Account& account)
{
    std::string wanted = sys::Trim(shortLink);
    // "abc//" becomes "abc", while a lone "/" is kept so that the search text never becomes empty
    // here.
    while (wanted.size() > 1 && wanted.back() == '/')
        wanted.pop_back();
    const std::vector<engine::HistoryEntry> found = history.WithShortLink(wanted);
    for (const engine::HistoryEntry& entry : found)
        if (entry.service == account.ServiceId() && entry.server == account.server)
            return entry;
    // With no entry from this account's service and server, the first match is returned, so the
    // result may belong to another account.
    if (!found.empty())
        return found.front();
    return std::nullopt;
}

} // namespace cli
