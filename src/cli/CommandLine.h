// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "system/DataProtection.h"

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli
{

struct Subcommand;

// What one command's parser read: each command's file derives its own (ShortenOptions...).
struct CommandOptions {
    virtual ~CommandOptions() = default;
};

// What the arguments ask for. Read before any Qt application object exists, so --help, --version and a
// usage error never need a display (--help and a usage error read them again under a QCoreApplication,
// to speak the user's language). Each command reads its own part.
struct Options {
    enum class Ask { Run, Help, Version, Invalid };
    Ask ask = Ask::Run;
    // Run: the row that runs, the window's own where no command was named.
    const Subcommand* subcommand = nullptr;
    std::string error;   // Invalid: what is wrong, for UsageError
    std::string helpFor; // Help: the command whose part of the help is asked for ("" for all)
    bool json = false;
    // --account NAME of shorten, expand, link and history sync: the account to use, whatever the rules.
    std::optional<std::string> account;
    // What the command's parser read, of the command's own type (one command's rows share it).
    std::shared_ptr<CommandOptions> own;
    template <typename T> T& Own()
    {
        if (!own)
            own = std::make_shared<T>();
        return static_cast<T&>(*own);
    }
    template <typename T> const T& Own() const
    {
        static const T none{};
        return own ? static_cast<const T&>(*own) : none;
    }
    // What a command that the window module runs hands it: the .sxcu file; bulk's FILE; qr's TEXT and
    // --output FILE.
    std::string windowText;
    std::string windowOutput;
};

// `arguments` without the program's name.
Options Parse(const std::vector<std::string>& arguments);

struct Environment;

// Where a command runs when the engine alone does not: the window module's runs (app/Entry.h gives the
// same numbers to SnipwellWindowRun).
enum class WindowRun {
    None = -1,
    Strip = 0,
    ShortenClipboard = 1,
    History = 2,
    OpenDefinition = 3,
    Qr = 4,
    Bulk = 6
};

// One subcommand: its name, the usage forms and help lines it shows, how its arguments are read and
// where it runs: its handler where the engine alone runs it, or the window module's run. The usage
// line, --help and the manual page list these.
struct Subcommand {
    using Parser = std::string (*)(const std::vector<std::string>& arguments, Options& options);
    using Runner = int (*)(const Options& options, const Environment& environment, std::istream& in,
                           std::ostream& out, std::ostream& err);
    std::string_view name;
    // Unique among the rows ("history --print" beside "history"): what a parser names to choose another
    // row of its own name.
    std::string_view id;
    std::vector<std::string_view> forms; // for the usage line, each "name ..."
    // Its lines of --help, indented, each ending in a line feed: an English source text of the "cli"
    // context, spoken by HelpOf with its %1, %2... filled from helpParts.
    const char* help = "";
    // Reads the arguments after the name into the options; "" or what is wrong. It may choose another
    // row of the same name (history and history --print: Options::subcommand = SubcommandWithId).
    Parser parse = nullptr;
    // Runs it inside a QCoreApplication, with no display; nullptr where the window module runs it.
    Runner run = nullptr;
    // Its run waits for nothing on an event loop (blocking requests only): it runs without a
    // QCoreApplication unless a translation is spoken.
    bool withoutEventLoop = false;
    WindowRun window = WindowRun::None;
    std::vector<std::string> helpParts = {};
};
// Every subcommand, in the order --help lists them.
const std::vector<Subcommand>& Subcommands();
// The row with `id`, among them and the rows --help does not list (the window, "window"; a .sxcu file
// given alone, "open-definition"); nullptr for none.
const Subcommand* SubcommandWithId(std::string_view id);

// A subcommand's lines of --help in the language the application speaks.
std::string HelpOf(const Subcommand& subcommand);

// The synopsis that opens the help: the program with a command, with a file, and help for a command.
std::string Usage();
// The whole help, or `command`'s usage forms and lines of it.
std::string Help(const std::string& command = {});
// A usage error as printed: one line, pointing at --help.
std::string UsageError(const std::string& error);
std::string VersionText();

// Where `snipwell shorten` finds its settings and sends its requests.
struct Environment {
    std::string settingsPath; // pref.xml
    bool settingsInUserConfig = false;
    std::string settingsDefaultsFrom; // read while settingsPath does not exist (SettingsFile::Locate)
    sys::DataProtection::Config protection;
    std::string apiBase; // the build's SNIPWELL_API_BASE
};

} // namespace cli
