// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CommandLine.h"

#include "cli/Support.h"

#include <QCoreApplication>
#include <QString>
#include <algorithm>
#include <cctype>

#ifndef SNIPWELL_VERSION
#error "SNIPWELL_VERSION must be set by the build"
#endif

namespace cli
{

namespace
{

Options Invalid(std::string error)
{
    Options options;
    options.ask = Options::Ask::Invalid;
    options.error = std::move(error);
    return options;
}

// The runs without a name of their own, which --help lists apart.
const std::vector<Subcommand>& UnnamedRuns()
{
    static const std::vector<Subcommand> rows{
        {.name = {}, .id = "window", .forms = {}, .help = {}, .window = WindowRun::Strip},
        {.name = {}, .id = "open-definition", .forms = {}, .help = {}, .window = WindowRun::OpenDefinition},
    };
    return rows;
}

} // namespace

// The commands, a line each, in the order --help lists them. Each is a file of its own, <Name>Command.cpp,
// whose <Name>Commands() gives its rows: its parser, its help and its handler, and its options, which
// no other file sees.
#define SNIPWELL_COMMANDS(COMMAND)                                                                           \
    COMMAND(Shorten)                                                                                         \
    COMMAND(History)                                                                                         \
    COMMAND(Link)                                                                                            \
    COMMAND(Expand)                                                                                          \
    COMMAND(Qr)                                                                                              \
    COMMAND(Service)                                                                                         \
    COMMAND(Account)

#define SNIPWELL_DECLARE_COMMAND(NAME) std::vector<Subcommand> NAME##Commands();
SNIPWELL_COMMANDS(SNIPWELL_DECLARE_COMMAND)
#undef SNIPWELL_DECLARE_COMMAND

const std::vector<Subcommand>& Subcommands()
{
#define SNIPWELL_LIST_COMMAND(NAME) NAME##Commands,
    static const std::vector<Subcommand> table = [] {
        std::vector<Subcommand> rows;
        for (auto commands : {SNIPWELL_COMMANDS(SNIPWELL_LIST_COMMAND)})
            for (Subcommand& row : commands())
                rows.push_back(std::move(row));
        return rows;
    }();
#undef SNIPWELL_LIST_COMMAND
    return table;
}

const Subcommand* SubcommandWithId(std::string_view id)
{
    for (const std::vector<Subcommand>* rows : {&Subcommands(), &UnnamedRuns()})
        for (const Subcommand& subcommand : *rows)
            if (subcommand.id == id)
                return &subcommand;
    return nullptr;
}

namespace
{

// How many single-character edits turn one word into the other.
std::size_t EditDistance(std::string_view a, std::string_view b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The known word closest to a misspelt one, if one is close enough to be what was meant.
std::string Nearest(const std::string& word, const std::vector<std::string>& known)
{
    std::string best;
    std::size_t bestDistance = std::max<std::size_t>(2, word.size() / 4) + 1;
    for (const std::string& candidate : known)
        if (const std::size_t d = EditDistance(word, candidate); d < bestDistance) {
            best = candidate;
            bestDistance = d;
        }
    return best;
}

// The options a subcommand's help names.
std::vector<std::string> OptionsOf(const Subcommand& subcommand)
{
    std::vector<std::string> found{"--help", "--version"};
    const std::string_view help = subcommand.help;
    for (std::size_t at = help.find("--"); at != std::string_view::npos; at = help.find("--", at + 2)) {
        std::size_t end = at + 2;
        while (end < help.size() && (std::isalnum(static_cast<unsigned char>(help[end])) || help[end] == '-'))
            ++end;
        found.emplace_back(help.substr(at, end - at));
    }
    return found;
}

// "unknown option: --jsn" becomes "unknown option: --jsn (did you mean --json?)".
std::string WithSuggestion(std::string error, const std::vector<std::string>& known)
{
    std::string prefix;
    for (const std::string& said : {Said(QT_TRANSLATE_NOOP("cli", "unknown option: %1")),
                                    Said(QT_TRANSLATE_NOOP("cli", "unknown command: %1"))})
        if (const std::string start = said.substr(0, said.find("%1")); error.rfind(start, 0) == 0)
            prefix = start;
    if (prefix.empty())
        return error;
    if (const std::string near = Nearest(error.substr(prefix.size()), known); !near.empty())
        error += Said(QT_TRANSLATE_NOOP("cli", " (did you mean %1?)"), {near});
    return error;
}

} // namespace

Options Parse(const std::vector<std::string>& arguments)
{
    Options options;
    options.subcommand = SubcommandWithId("window");
    if (arguments.empty())
        return options;
    for (const std::string& argument : arguments) {
        if (argument == "--")
            break;
        if (argument == "--help" || argument == "-h") {
            options.ask = Options::Ask::Help;
            return options;
        }
        if (argument == "--version" || argument == "-V") {
            options.ask = Options::Ask::Version;
            return options;
        }
    }
    const std::string& name = arguments[0];
    // "help" alone is --help; "help VERB" is that command's part of it.
    if (name == "help") {
        options.ask = Options::Ask::Help;
        if (arguments.size() > 2)
            return Invalid(Said(QT_TRANSLATE_NOOP("cli", "help takes one command at most")));
        if (arguments.size() == 2) {
            const bool known = std::any_of(Subcommands().begin(), Subcommands().end(),
                                           [&](const Subcommand& s) { return s.name == arguments[1]; });
            if (!known) {
                std::vector<std::string> names;
                for (const Subcommand& s : Subcommands())
                    names.emplace_back(s.name);
                return Invalid(WithSuggestion(
                    Said(QT_TRANSLATE_NOOP("cli", "unknown command: %1"), {arguments[1]}), names));
            }
            options.helpFor = arguments[1];
        }
        return options;
    }
    // What the file manager hands over for a double-clicked definition.
    if (arguments.size() == 1 && name.size() > 5 &&
        QString::fromStdString(name).endsWith(".sxcu", Qt::CaseInsensitive)) {
        options.subcommand = SubcommandWithId("open-definition");
        options.windowText = name;
        return options;
    }
    for (const Subcommand& subcommand : Subcommands()) {
        if (subcommand.name != name)
            continue;
        options.subcommand = &subcommand;
        if (std::string error = subcommand.parse(Arguments(arguments.begin() + 1, arguments.end()), options);
            !error.empty())
            return Invalid(WithSuggestion(std::move(error), OptionsOf(subcommand)));
        return options;
    }
    std::vector<std::string> names{"help", "--help", "--version"};
    for (const Subcommand& subcommand : Subcommands())
        names.emplace_back(subcommand.name);
    return Invalid(WithSuggestion(name.rfind('-', 0) == 0
                                      ? Said(QT_TRANSLATE_NOOP("cli", "unknown option: %1"), {name})
                                      : Said(QT_TRANSLATE_NOOP("cli", "unknown command: %1"), {name}),
                                  names));
}

std::string UsageError(const std::string& error)
{
    return "snipwell: " + Said(QT_TRANSLATE_NOOP("cli", "%1; see 'snipwell --help'"), {error}) + "\n";
}

std::string Usage()
{
    // A synopsis a screen can hold; each command's forms are in its own help and the manual page.
    const std::string usage = Said(QT_TRANSLATE_NOOP("cli", "Usage:"));
    const std::string under(std::size_t(QString::fromStdString(usage).size()), ' ');
    return usage + " snipwell [COMMAND [ARGUMENTS...]]\n" + under + " snipwell FILE.sxcu\n" + under +
           " snipwell help COMMAND    " + Said(QT_TRANSLATE_NOOP("cli", "(every form of the command)")) +
           "\n";
}

std::string VersionText()
{
    return std::string("Snipwell ") + SNIPWELL_VERSION + "\n";
}

std::string HelpOf(const Subcommand& subcommand)
{
    return Said(subcommand.help, subcommand.helpParts);
}

std::string Help(const std::string& command)
{
    if (!command.empty()) {
        const std::string usage = Said(QT_TRANSLATE_NOOP("cli", "Usage:"));
        // The forms after the first line up under it, however long the word is in this language.
        const std::string under(std::size_t(QString::fromStdString(usage).size()), ' ');
        std::string part;
        for (const Subcommand& subcommand : Subcommands())
            if (subcommand.name == command) {
                part += usage;
                for (std::string_view form : subcommand.forms)
                    part.append(part == usage ? " snipwell " : under + " snipwell ")
                        .append(form)
                        .append("\n");
                part.append("\n").append(HelpOf(subcommand));
            }
        return part;
    }
    std::string help =
        Usage() + "\n" +
        Said(QT_TRANSLATE_NOOP(
            "cli", "Without a command, shows the window (or brings the running one to the front).")) +
        "\n\n";
    for (const Subcommand& subcommand : Subcommands())
        help += HelpOf(subcommand);
    return help +
           Said(QT_TRANSLATE_NOOP(
               "cli",
               "  FILE.sxcu            import the definition in Pref (of the running Snipwell, if any)\n"
               "  help [COMMAND]       show this text, or COMMAND's part of it (also --help, -h)\n"
               "  --version            show the version (also -V)\n"
               "\n"
               "Exit status of shorten: 0 every link shortened, 1 some failed, 2 a usage or settings "
               "problem.\n"));
}

} // namespace cli
