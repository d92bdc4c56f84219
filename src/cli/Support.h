// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the commands share: reading arguments, the engine loaded for a run, lines of input, JSON lines,
// passwords and the link fields. Each command's file (ShortenCommand.cpp, HistoryCommand.cpp...) holds
// its parser, its help and its handler, and hands its rows of the command table to CommandLine.cpp.

#include "cli/CommandLine.h"
#include "engine/Core.h"
#include "engine/History.h"

#include <QJsonObject>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cli
{

using Arguments = std::vector<std::string>;

// The fields a link takes in `shorten` and `link edit`: tags (repeatable), an expiry, a visit limit;
// --password reads the password from the first line of standard input, or asks on the terminal.
struct LinkFieldOptions {
    std::optional<std::string> keyword;
    std::optional<std::string> title;
    std::vector<std::string> tags;
    bool tagsGiven = false; // link edit --tag "" clears them
    std::optional<std::string> expires;
    std::optional<std::string> maxVisits;
    bool password = false;
};

// `text`, a source text of the "cli" context (marked where it stands with QT_TRANSLATE_NOOP), in the
// language the application speaks (English before SpeakLanguage ran), each %1...%9 replaced by `parts`
// in one pass: a part that holds "%2" itself (a link, a file name) stays as it is.
std::string Said(const char* text, const std::vector<std::string>& parts = {});

std::string Join(const std::vector<std::string>& items);
bool EndsWith(const std::string& text, std::string_view tail);

// "--name VALUE" or "--name=VALUE" at `i` (moved past the value): nullopt when the argument is another
// one, and `error` set when the value is missing.
std::optional<std::string> ValueOf(const Arguments& arguments, std::size_t& i, std::string_view name,
                                   std::string& error);
// One of `named` at `i`, its value stored: true when it was one of them.
bool NamedValue(const Arguments& arguments, std::size_t& i,
                std::initializer_list<std::pair<std::string_view, std::optional<std::string>*>> named,
                std::string& error);
// --tag T (repeatable), --expires WHEN, --max-visits N and --password at `i`: true when it was one of
// them (`error` set when its value is missing).
bool LinkField(const Arguments& arguments, std::size_t& i, LinkFieldOptions& fields, std::string& error);
// "unknown option: --x" for the argument at hand (its value left out).
std::string UnknownOption(const std::string& argument);

engine::Core::Environment CoreFor(const Environment& environment);
// The engine with pref.xml read, or nullptr with the reason on `err` (a file that cannot be read, or
// settings not trusted). What reading the file found (Core::Load's notices) is said on `err` too, and
// kept in `told`.
std::unique_ptr<engine::Core> ReadCore(const Environment& environment, std::ostream& err,
                                       std::vector<std::string>* told = nullptr);
// Writes pref.xml (Core::Save): 0, or 1 with each change left out, or the reason it was not written, on
// `err`.
int SaveSettings(engine::Core& core, std::ostream& err);
// Whether one of the notices `told` as pref.xml was read says what `refusal` says (an unknown service,
// settings that cannot be used, a key awaiting confirmation), so that it is not said twice.
bool SaidAlready(const std::vector<std::string>& told, const engine::Refusal& refusal);
// The same, with its account usable for requests (a key required).
std::unique_ptr<engine::Core> LoadedCore(const Environment& environment, std::ostream& err);

// The longest line of standard input taken as a link; a link is rarely over 2 KiB.
constexpr std::size_t kMaxLineBytes = std::size_t{64} * 1024;
// The next line of `in` without its line feed, at most kMaxLineBytes of it (`tooLong` tells that more
// was skipped up to the line's end). False at the end of the input.
bool ReadLine(std::istream& in, std::string& line, bool& tooLong);
// The password for a link: the first line of `in`, or asked for on the terminal without echo.
std::optional<std::string> ReadPassword(std::istream& in, std::ostream& err);
// A secret asked for with `prompt` on the terminal without echo (from `in` when it is not one): "" for
// none given.
std::string ReadSecret(std::istream& in, std::ostream& err, const std::string& prompt);
// `in` is the program's standard input and a person types there (a terminal), so a question can be asked.
bool TypedByAPerson(const std::istream& in);

// Has `core` send with the account --account names, if any: false, the reason on `err`, when there
// is no such account.
bool UseChosenAccount(const Options& options, engine::Core& core, std::ostream& err);

// A JSON object as one line of output: what a server or a file put in its strings reaches a terminal
// escaped, as in plain output.
std::string JsonText(const QJsonObject& object);
// {"long": link, field: value} with "error_kind" and "account" where given.
std::string JsonLine(const std::string& link, const char* field, const std::string& value,
                     const char* errorKind = nullptr, const std::string& account = {});

// The tags, the expiry and the visit limit the options give; "" or what is wrong with them.
std::string LinkFieldsOf(const LinkFieldOptions& fields, std::vector<std::string>& tags,
                         std::optional<std::int64_t>& expires, std::optional<std::int64_t>& maxVisits);

// The history's entry for `shortLink` (as written, or without a trailing slash), or nothing; where two
// accounts' lists brought the same short link, the one of `account`'s service and server.
std::optional<engine::HistoryEntry> HistoryEntryFor(engine::History& history, const std::string& shortLink,
                                                    const engine::Account& account);

} // namespace cli
