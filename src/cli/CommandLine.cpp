#include "cli/CommandLine.h"

#include "engine/Core.h"
#include "engine/CustomServices.h"
#include "engine/Expander.h"
#include "engine/History.h"
#include "engine/LinkManager.h"
#include "engine/Settings.h"
#include "engine/Shortener.h"
#include "engine/services/LinkService.h"
#include "engine/services/sxcu/Sxcu.h"
#include "system/AtomicFile.h"
#include "system/SysUtils.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cctype>
#include <ctime>
#include <iostream>
#include <istream>
#include <memory>
#include <ostream>
#include <poll.h>
#include <sodium.h>
#include <termios.h>
#include <tuple>
#include <unistd.h>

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
    options.command = Options::Command::Invalid;
    options.error = std::move(error);
    return options;
}

std::string Join(const std::vector<std::string>& items)
{
    std::string joined;
    for (const std::string& item : items)
        joined += (joined.empty() ? "" : ", ") + item;
    return joined;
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

// The longest line of standard input taken as a link; a link is rarely over 2 KiB.
constexpr std::size_t kMaxLineBytes = std::size_t{64} * 1024;

// The next line of `in` without its line feed, at most kMaxLineBytes of it (`tooLong` tells that more
// was skipped up to the line's end). False at the end of the input.
bool ReadLine(std::istream& in, std::string& line, bool& tooLong)
{
    line.clear();
    tooLong = false;
    std::streambuf* buffer = in.rdbuf();
    bool any = false;
    for (int c = buffer->sbumpc(); c != std::char_traits<char>::eof(); c = buffer->sbumpc()) {
        any = true;
        if (c == '\n')
            return true;
        if (line.size() < kMaxLineBytes)
            line.push_back(char(c));
        else
            tooLong = true;
    }
    in.setstate(std::ios::eofbit);
    return any;
}

// A JSON object as one line of output: what a server or a file put in its strings reaches a terminal
// escaped, as in plain output.
std::string JsonText(const QJsonObject& object)
{
    return sys::JsonDisplayable(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString());
}

std::string JsonLine(const std::string& link, const char* field, const std::string& value,
                     const char* errorKind = nullptr)
{
    QJsonObject object;
    object.insert("long", QString::fromStdString(link));
    object.insert(field, QString::fromStdString(value));
    if (errorKind)
        object.insert("error_kind", errorKind);
    return JsonText(object);
}

} // namespace

namespace
{

using Arguments = std::vector<std::string>;

bool EndsWith(const std::string& text, std::string_view tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// "--name VALUE" or "--name=VALUE" at `i` (moved past the value): nullopt when the argument is another
// one, and `error` set when the value is missing.
std::optional<std::string> ValueOf(const Arguments& arguments, std::size_t& i, std::string_view name,
                                   std::string& error)
{
    const std::string& argument = arguments[i];
    if (argument.size() > name.size() && argument.compare(0, name.size(), name) == 0 &&
        argument[name.size()] == '=')
        return argument.substr(name.size() + 1);
    if (argument != name)
        return std::nullopt;
    if (i + 1 >= arguments.size()) {
        error = std::string(name) + " needs a value";
        return std::nullopt;
    }
    return arguments[++i];
}

// --tag T (repeatable), --expires WHEN, --max-visits N and --password at `i`: true when it was one of
// them (`error` set when its value is missing).
bool LinkField(const Arguments& arguments, std::size_t& i, Options& options, std::string& error)
{
    if (arguments[i] == "--password") {
        options.password = true;
        return true;
    }
    if (std::optional<std::string> tag = ValueOf(arguments, i, "--tag", error)) {
        options.tagsGiven = true;
        if (!tag->empty())
            options.tags.push_back(*tag);
        return true;
    }
    for (auto [name, target] :
         {std::pair{"--expires", &options.expires}, std::pair{"--max-visits", &options.maxVisits}})
        if (std::optional<std::string> value = ValueOf(arguments, i, name, error)) {
            *target = std::move(value);
            return true;
        }
    return !error.empty();
}

std::string ParseShorten(const Arguments& arguments, Options& options)
{
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || argument.empty() || argument[0] != '-') {
            options.links.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "--json") {
            options.json = true;
            continue;
        }
        if (std::string error; LinkField(arguments, i, options, error)) {
            if (!error.empty())
                return error;
            continue;
        }
        if (argument == "--set" || argument.rfind("--set=", 0) == 0) {
            std::string pair = argument.size() > 5 ? argument.substr(6) : std::string();
            if (argument == "--set") {
                if (i + 1 >= arguments.size())
                    return "--set needs NAME=VALUE";
                pair = arguments[++i];
            }
            const auto equals = pair.find('=');
            if (equals == std::string::npos || equals == 0)
                return "--set needs NAME=VALUE: " + pair;
            options.answers[pair.substr(0, equals)] = pair.substr(equals + 1);
            continue;
        }
        const std::pair<std::string_view, std::optional<std::string>*> named[] = {
            {"--service", &options.service},
            {"--server", &options.server},
            {"--keyword", &options.keyword},
            {"--title", &options.title},
            {"--domain", &options.domain}};
        bool known = false;
        for (const auto& [name, target] : named) {
            std::string error;
            if (std::optional<std::string> value = ValueOf(arguments, i, name, error)) {
                *target = std::move(value);
                known = true;
                break;
            }
            if (!error.empty())
                return error;
        }
        if (!known)
            return "unknown option: " + argument.substr(0, argument.find('='));
    }
    return {};
}

std::string ParseShortenClipboard(const Arguments& arguments, Options&)
{
    return arguments.empty() ? std::string() : "shorten-clipboard takes no argument: " + arguments[0];
}

std::string ParseHistory(const Arguments& arguments, Options& options)
{
    bool print = false;
    if (!arguments.empty() && arguments[0] == "sync") {
        options.command = Options::Command::HistorySync;
        for (std::size_t i = 1; i < arguments.size(); ++i) {
            if (arguments[i] != "--json")
                return "unknown option: " + arguments[i];
            options.json = true;
        }
        return {};
    }
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string error;
        if (arguments[i] == "--print")
            print = true;
        else if (arguments[i] == "--json")
            options.json = true;
        else if (std::optional<std::string> search = ValueOf(arguments, i, "--search", error))
            options.search = *search;
        else
            return error.empty() ? "unknown option: " + arguments[i] : error;
    }
    options.command = print ? Options::Command::HistoryPrint : Options::Command::History;
    if (!print && (options.json || !options.search.empty()))
        return "--search and --json go with history --print";
    return {};
}

// One of `named` at `i`, its value stored: true when it was one of them.
bool NamedValue(const Arguments& arguments, std::size_t& i,
                std::initializer_list<std::pair<std::string_view, std::optional<std::string>*>> named,
                std::string& error)
{
    for (const auto& [name, target] : named)
        if (std::optional<std::string> value = ValueOf(arguments, i, name, error)) {
            *target = std::move(value);
            return true;
        }
    return false;
}

std::string ParseLink(const Arguments& arguments, Options& options)
{
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        std::string error;
        const bool named =
            LinkField(arguments, i, options, error) ||
            NamedValue(
                arguments, i,
                {{"--long", &options.longLink}, {"--keyword", &options.keyword}, {"--title", &options.title}},
                error);
        if (!error.empty())
            return error;
        if (named)
            continue;
        if (a == "--yes")
            options.yes = true;
        else if (a == "--json")
            options.json = true;
        else if (a.rfind("--", 0) == 0)
            return "unknown option: " + a.substr(0, a.find('='));
        else
            rest.push_back(a);
    }
    if (rest.empty() || (rest[0] != "edit" && rest[0] != "delete"))
        return "link takes edit SHORT or delete SHORT";
    if (rest.size() != 2)
        return "link " + rest[0] + " takes one short link";
    options.linkAction = rest[0];
    options.shortLink = rest[1];
    const bool changes = options.longLink || options.keyword || options.title || options.tagsGiven ||
                         options.expires || options.maxVisits || options.password;
    if (options.linkAction == "delete" && changes)
        return "link delete takes no changes; only --yes";
    if (options.linkAction == "edit" && options.yes)
        return "--yes goes with link delete";
    if (options.linkAction == "edit" && !changes)
        return "link edit needs something to change: --long, --keyword, --title, --tag, --expires, "
               "--max-visits or --password";
    return {};
}

std::string ParseExpand(const Arguments& arguments, Options& options)
{
    for (const std::string& a : arguments) {
        if (a == "--json")
            options.json = true;
        else if (a.rfind("--", 0) == 0)
            return "unknown option: " + a.substr(0, a.find('='));
        else
            options.links.push_back(a);
    }
    return options.links.empty() ? "expand takes one short link or more" : std::string();
}

std::string ParseQr(const Arguments& arguments, Options& options)
{
    bool hasText = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string error;
        if (std::optional<std::string> output = ValueOf(arguments, i, "--output", error))
            options.output = *output;
        else if (!error.empty())
            return error;
        else if (!hasText && (arguments[i].empty() || arguments[i][0] != '-'))
            options.qrText = arguments[i], hasText = true;
        else
            return "qr takes one TEXT and --output FILE: " + arguments[i];
    }
    if (!hasText || options.output.empty())
        return "qr needs a TEXT and --output FILE";
    if (options.output != "-" && !EndsWith(options.output, ".png") && !EndsWith(options.output, ".svg"))
        return "the QR code's file must end in .png or .svg: " + options.output;
    return {};
}

std::string ParseService(const Arguments& arguments, Options& options)
{
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        std::string error;
        if (a == "--use")
            options.use = true;
        else if (a == "--key-stdin")
            options.keyStdin = true;
        else if (a == "--with-secret")
            options.withSecret = true;
        else if (std::optional<std::string> server = ValueOf(arguments, i, "--server", error))
            options.server = *server;
        else if (!error.empty())
            return error;
        else if (a.rfind("--", 0) == 0)
            return "unknown option: " + a;
        else
            rest.push_back(a);
    }
    options.serviceAction = rest.empty() ? std::string() : rest[0];
    const std::string& action = options.serviceAction;
    const std::size_t wanted = action == "import" || action == "remove" ? 2 : action == "export" ? 3 : 1;
    if (action != "import" && action != "list" && action != "remove" && action != "export")
        return "service takes import FILE, list, remove NAME or export NAME FILE";
    if (rest.size() != wanted)
        return "service " + action + " takes " + std::to_string(wanted - 1) + " argument" +
               (wanted == 2 ? "" : "s");
    if ((options.use || options.keyStdin || options.server) && action != "import")
        return "--use, --key-stdin and --server go with service import";
    if (options.server && !options.use)
        return "--server goes with service import --use";
    if (options.withSecret && action != "export")
        return "--with-secret goes with service export";
    if (action == "import")
        options.file = rest[1];
    if (action == "remove" || action == "export")
        options.serviceName = rest[1];
    if (action == "export")
        options.file = rest[2];
    return {};
}

int RunHistoryCommand(const Options& options, const Environment& environment, std::istream&,
                      std::ostream& out, std::ostream& err)
{
    return RunHistoryPrint(options, environment, out, err);
}

} // namespace

const std::vector<Subcommand>& Subcommands()
{
    static const std::vector<Subcommand> table{
        {.name = "shorten",
         .command = Options::Command::Shorten,
         .forms = {"shorten [--service ID] [--server URL] [--keyword K] [--title T] [--domain D] "
                   "[--tag T]... [--expires WHEN] [--max-visits N] [--password] [--set NAME=VALUE] [--json] "
                   "[LINK...]"},
         .help =
             "  shorten [LINK...]    shorten each LINK, or each line of standard input, with the account in\n"
             "                       pref.xml; one short link a line, in input order\n"
             "    --service ID       use another service: bitly-v3, bitly-v4, yourls, isgd, shlink, kutt\n"
             "                       (the key in pref.xml is then not sent)\n"
             "    --server URL       use another server (the key in pref.xml is then not sent)\n"
             "    --keyword K        the short link's keyword (one link only)\n"
             "    --title T          the link's title, where the service keeps titles\n"
             "    --domain D         the short link's domain, where the account has several\n"
             "    --json             one JSON object a line: {\"long\": ..., \"short\": ...} or\n"
             "                       {\"long\": ..., \"error\": ..., \"error_kind\": ...}\n"
             "    --set NAME=VALUE   answer an imported service's question ({prompt:NAME|...}, or select,\n"
             "                       select2... for its choices)\n"
             "    --tag T            a tag for the link (again for more), where the service keeps tags\n"
             "    --expires WHEN     when the link stops working: 90m, 12h, 7d, 2w, or a date or time\n"
             "                       (2026-12-31, 2026-12-31T18:00)\n"
             "    --max-visits N     the link stops working after N visits (Shlink)\n"
             "    --password         visitors must give a password (Kutt): read from the first line of\n"
             "                       standard input, or asked for on the terminal\n",
         .parse = ParseShorten,
         .run = RunShorten},
        {.name = "shorten-clipboard",
         .command = Options::Command::ShortenClipboard,
         .forms = {"shorten-clipboard"},
         .help =
             "  shorten-clipboard    shorten the link on the clipboard in place, as the tray's menu does\n",
         .parse = ParseShortenClipboard},
        {.name = "history",
         .command = Options::Command::History,
         .forms = {"history [--print]"},
         .help =
             "  history              show the history window (in the running Snipwell when there is one)\n",
         .parse = ParseHistory},
        {.name = "history",
         .command = Options::Command::HistoryPrint,
         .forms = {},
         .help = "  history --print      list the links made, newest first (--search TEXT, --json)\n",
         .parse = ParseHistory,
         .run = RunHistoryCommand},
        {.name = "history",
         .command = Options::Command::HistorySync,
         .forms = {"history sync [--json]"},
         .help = "  history sync         bring the account's links from its server into the history (made\n"
                 "                       with its web client or elsewhere); counts the clicks of those\n"
                 "                       held already (--json: one object with added and listed)\n",
         .parse = ParseHistory,
         .run = RunHistorySync},
        {.name = "link",
         .command = Options::Command::Link,
         .forms = {"link edit SHORT [--long URL] [--keyword K] [--title T] [--tag T]... [--expires WHEN] "
                   "[--max-visits N] [--password]",
                   "link delete SHORT [--yes]"},
         .help =
             "  link edit SHORT      change a link of the history on its server, with the account that\n"
             "                       made it: --long URL, --keyword K, --title T, --tag T (again for\n"
             "                       more; --tag \"\" removes them), --expires WHEN (never removes it),\n"
             "                       --max-visits N (0 removes it), --password; as far as the service goes\n"
             "  link delete SHORT    delete it on its server (Bitly archives it) and from the history;\n"
             "                       asks first, or --yes\n",
         .parse = ParseLink,
         .run = RunLink},
        {.name = "expand",
         .command = Options::Command::Expand,
         .forms = {"expand LINK... [--json]"},
         .help = "  expand LINK...       where each short link leads, opening nothing: asked of your own\n"
                 "                       service where the link is its own (no visit counted), else\n"
                 "                       followed hop by hop without credentials (at most 10 hops)\n",
         .parse = ParseExpand,
         .run = RunExpand},
        {.name = "qr",
         .command = Options::Command::Qr,
         .forms = {"qr TEXT --output FILE"},
         .help = "  qr TEXT --output F   write the QR code of TEXT to F (.png or .svg; - for a PNG on\n"
                 "                       standard output, which must not be a terminal)\n",
         .parse = ParseQr},
        {.name = "service",
         .command = Options::Command::Service,
         .forms = {"service import FILE [--use [--server URL]] [--key-stdin]", "service list",
                   "service remove NAME", "service export NAME FILE [--with-secret]"},
         .help =
             "  service import FILE  keep a custom-uploader definition (.sxcu) of a URL shortener; --use\n"
             "                       makes it the chosen service, --key-stdin reads its key from stdin,\n"
             "                       --server URL names your server where the file leaves it open\n"
             "  service list         list the imported services (pref.xml names them custom:NAME)\n"
             "  service remove NAME  forget an imported service\n"
             "  service export NAME FILE  write it back as .sxcu (the key as a placeholder unless\n"
             "                       --with-secret)\n",
         .parse = ParseService,
         .run = RunService},
    };
    return table;
}

const Subcommand* SubcommandFor(Options::Command command)
{
    for (const Subcommand& subcommand : Subcommands())
        if (subcommand.command == command)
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
    const std::string prefix = error.rfind("unknown option: ", 0) == 0    ? "unknown option: "
                               : error.rfind("unknown command: ", 0) == 0 ? "unknown command: "
                                                                          : "";
    if (prefix.empty())
        return error;
    if (const std::string near = Nearest(error.substr(prefix.size()), known); !near.empty())
        error += " (did you mean " + near + "?)";
    return error;
}

} // namespace

Options Parse(const std::vector<std::string>& arguments)
{
    Options options;
    if (arguments.empty())
        return options;
    for (const std::string& argument : arguments) {
        if (argument == "--")
            break;
        if (argument == "--help" || argument == "-h") {
            options.command = Options::Command::Help;
            return options;
        }
        if (argument == "--version" || argument == "-V") {
            options.command = Options::Command::Version;
            return options;
        }
    }
    const std::string& name = arguments[0];
    // "help" alone is --help; "help VERB" is that command's part of it.
    if (name == "help") {
        options.command = Options::Command::Help;
        if (arguments.size() > 2)
            return Invalid("help takes one command at most");
        if (arguments.size() == 2) {
            const bool known = std::any_of(Subcommands().begin(), Subcommands().end(),
                                           [&](const Subcommand& s) { return s.name == arguments[1]; });
            if (!known) {
                std::vector<std::string> names;
                for (const Subcommand& s : Subcommands())
                    names.emplace_back(s.name);
                return Invalid(WithSuggestion("unknown command: " + arguments[1], names));
            }
            options.helpFor = arguments[1];
        }
        return options;
    }
    // What the file manager hands over for a double-clicked definition.
    if (arguments.size() == 1 && name.size() > 5 &&
        QString::fromStdString(name).endsWith(".sxcu", Qt::CaseInsensitive)) {
        options.command = Options::Command::OpenDefinition;
        options.file = name;
        return options;
    }
    for (const Subcommand& subcommand : Subcommands()) {
        if (subcommand.name != name)
            continue;
        options.command = subcommand.command;
        if (std::string error = subcommand.parse(Arguments(arguments.begin() + 1, arguments.end()), options);
            !error.empty())
            return Invalid(WithSuggestion(std::move(error), OptionsOf(subcommand)));
        return options;
    }
    std::vector<std::string> names{"help", "--help", "--version"};
    for (const Subcommand& subcommand : Subcommands())
        names.emplace_back(subcommand.name);
    return Invalid(WithSuggestion(
        name.rfind('-', 0) == 0 ? "unknown option: " + name : "unknown command: " + name, names));
}

std::string UsageError(const std::string& error)
{
    return "snipwell: " + error + "; see 'snipwell --help'\n";
}

std::string Usage()
{
    std::string usage = "Usage: snipwell [";
    for (const Subcommand& subcommand : Subcommands())
        for (std::string_view form : subcommand.forms)
            usage.append(form).append(" | ");
    return usage + "FILE.sxcu | --help | --version]\n";
}

std::string VersionText()
{
    return std::string("Snipwell ") + SNIPWELL_VERSION + "\n";
}

std::string Help(const std::string& command)
{
    if (!command.empty()) {
        std::string part;
        for (const Subcommand& subcommand : Subcommands())
            if (subcommand.name == command) {
                part += "Usage:";
                for (std::string_view form : subcommand.forms)
                    part.append(part.back() == ':' ? " snipwell " : "       snipwell ")
                        .append(form)
                        .append("\n");
                part.append("\n").append(subcommand.help);
            }
        return part;
    }
    std::string help =
        Usage() + "\nWithout a command, shows the window (or brings the running one to the front).\n\n";
    for (const Subcommand& subcommand : Subcommands())
        help += subcommand.help;
    return help + "  FILE.sxcu            import the definition in Pref (of the running Snipwell, if any)\n"
                  "  help [COMMAND]       show this text, or COMMAND's part of it (also --help, -h)\n"
                  "  --version            show the version (also -V)\n"
                  "\n"
                  "Exit status of shorten: 0 every link shortened, 1 some failed, 2 a usage or settings "
                  "problem.\n";
}

namespace
{

// The engine with pref.xml read and its account usable for requests, or nullptr with the reason on `err`.
std::unique_ptr<engine::Core> LoadedCore(const Environment& environment, std::ostream& err)
{
    auto core = std::make_unique<engine::Core>(CoreFor(environment));
    try {
        core->Load();
    } catch (const std::exception& e) {
        err << "snipwell: " << environment.settingsPath << ": " << e.what() << "\n";
        return nullptr;
    }
    if (!core->Settings().Distrusted().empty()) {
        err << "snipwell: the settings in " << environment.settingsPath
            << " are not used: " << core->Settings().Distrusted() << "\n";
        return nullptr;
    }
    if (const engine::Refusal refusal = core->SendingProblem({}, engine::Core::KeyRule::Require)) {
        err << "snipwell: " << refusal.reason
            << (refusal.kind == engine::Refusal::Kind::KeyMissing ? ": enter it in Pref" : "") << "\n";
        return nullptr;
    }
    return core;
}

// The password for a link: the first line of `in`, or asked for on the terminal without echo.
std::optional<std::string> ReadPassword(std::istream& in, std::ostream& err)
{
    std::string line;
    bool tooLong = false;
    if (::isatty(STDIN_FILENO) && in.rdbuf() == std::cin.rdbuf()) {
        err << "Password for the link: " << std::flush;
        termios before{};
        const bool terminal = ::tcgetattr(STDIN_FILENO, &before) == 0;
        if (terminal) {
            termios quiet = before;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
        const bool read = ReadLine(in, line, tooLong);
        if (terminal)
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
        err << "\n";
        if (!read)
            return std::nullopt;
    } else if (!ReadLine(in, line, tooLong)) {
        return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (tooLong || line.empty())
        return std::nullopt;
    return line;
}

// Fills `tags`, the expiry and the visit limit of the options; "" or what is wrong with them.
std::string LinkFieldsOf(const Options& options, std::vector<std::string>& tags,
                         std::optional<std::int64_t>& expires, std::optional<std::int64_t>& maxVisits)
{
    tags = options.tags;
    if (options.expires) {
        expires = engine::ParseExpiry(*options.expires, std::time(nullptr));
        if (!expires)
            return "--expires takes a time from now (90m, 12h, 7d, 2w), a date (2026-12-31) or a time "
                   "(2026-12-31T18:00), or never: " +
                   *options.expires;
    }
    if (options.maxVisits) {
        std::int32_t n = 0;
        if (!sys::TryStrToInt(*options.maxVisits, n) || n < 0)
            return "--max-visits takes a number of visits: " + *options.maxVisits;
        maxVisits = n;
    }
    return {};
}

// The history's entry for `shortLink` (as written, or without a trailing slash), or nothing; where two
// accounts' lists brought the same short link, the one of `account`'s service and server.
std::optional<engine::HistoryEntry> HistoryEntryFor(engine::History& history, const std::string& shortLink,
                                                    const engine::Account& account)
{
    std::string wanted = sys::Trim(shortLink);
    while (wanted.size() > 1 && wanted.back() == '/')
        wanted.pop_back();
    const std::vector<engine::HistoryEntry> found = history.WithShortLink(wanted);
    for (const engine::HistoryEntry& entry : found)
        if (entry.service == account.ServiceId() && entry.server == account.server)
            return entry;
    if (!found.empty())
        return found.front();
    return std::nullopt;
}

} // namespace

int RunShorten(const Options& options, const Environment& environment, std::istream& in, std::ostream& out,
               std::ostream& err)
{
    engine::Core core(CoreFor(environment));
    try {
        core.Load();
    } catch (const std::exception& e) {
        err << "snipwell: " << environment.settingsPath << ": " << e.what() << "\n";
        return 2;
    }
    if (!core.Settings().Distrusted().empty()) {
        err << "snipwell: the settings in " << environment.settingsPath
            << " are not used: " << core.Settings().Distrusted() << "\n";
        return 2;
    }
    const bool elsewhere = core.Redirect(options.service, options.server);
    using Kind = engine::Refusal::Kind;
    if (const engine::Refusal refusal = core.SendingProblem({}, engine::Core::KeyRule::Require)) {
        if (refusal.kind == Kind::KeyUnconfirmed)
            err << "snipwell: the API key in " << environment.settingsPath
                << " is not used: " << refusal.reason;
        else if (refusal.kind == Kind::KeyMissing)
            err << "snipwell: " << refusal.reason << ": enter it in Pref";
        else
            err << "snipwell: " << refusal.reason;
        if (refusal.kind == Kind::KeyMissing && elsewhere)
            err << " for this service and server";
        else if (refusal.kind == Kind::KeyMissing && core.Settings().HasKeptKey())
            err << " (the one in " << environment.settingsPath
                << " cannot be opened now: " << core.Settings().KeptKeyReason() << ")";
        err << "\n";
        return 2;
    }
    const engine::services::Catalog::Entry info = core.Catalog().Find(core.GetAccount().service);

    // Links come from the arguments, or from standard input a line at a time: the first is sent
    // before the input ends, and a line too long to be a link is refused without being kept whole.
    std::size_t nextArgument = 0;
    auto nextLink = [&](std::string& link, bool& tooLong) {
        tooLong = false;
        if (!options.links.empty()) {
            if (nextArgument == options.links.size())
                return false;
            link = options.links[nextArgument++];
            return true;
        }
        for (;;) {
            // The links made so far reach the history before this run waits for more input.
            if (in.rdbuf() == std::cin.rdbuf() && in.rdbuf()->in_avail() <= 0) {
                pollfd input{STDIN_FILENO, POLLIN, 0};
                if (::poll(&input, 1, 0) == 0)
                    core.FlushHistory();
            }
            if (!ReadLine(in, link, tooLong))
                return false;
            if (tooLong)
                return true;
            if (link = sys::Trim(link); !link.empty())
                return true;
        }
    };
    // An imported definition's questions: each answered with --set (or --keyword, as the window's
    // keyword box answers it), or nothing is sent.
    engine::LinkChoice choice{options.keyword.value_or(""), options.title.value_or(""), options.domain,
                              options.answers};
    {
        std::optional<std::int64_t> expires;
        std::optional<std::int64_t> maxVisits;
        if (const std::string why = LinkFieldsOf(options, choice.tags, expires, maxVisits); !why.empty()) {
            err << UsageError(why);
            return 2;
        }
        choice.expires = expires.value_or(0);
        choice.maxVisits = maxVisits.value_or(0);
    }
    // The password before any link: the first line of standard input is it, the links follow.
    if (options.password) {
        std::optional<std::string> password = ReadPassword(in, err);
        if (!password) {
            err << "snipwell: no password was given\n";
            return 2;
        }
        choice.password = std::move(*password);
    }
    struct Wipe {
        std::string& text;
        ~Wipe() { sodium_memzero(text.data(), text.size()); }
    } wipePassword{choice.password};
    for (const engine::services::Question& q : core.Unanswered(choice)) {
        err << "snipwell: " << info->name << " asks \"" << q.name << "\""
            << (q.options.empty() ? std::string() : " (one of: " + Join(q.options) + ")")
            << "; answer it with --set \"" << q.name << "=...\"\n";
        return 2;
    }
    // A keyword names one link: with a keyword, the second link is looked for before the first is sent.
    std::vector<std::pair<std::string, bool>> ahead;
    if (options.keyword && !options.keyword->empty()) {
        std::string link;
        bool tooLong = false;
        while (ahead.size() < 2 && nextLink(link, tooLong))
            ahead.emplace_back(link, tooLong);
        if (ahead.size() > 1) {
            err << UsageError("--keyword gives one link its keyword; more than one link was given");
            return 2;
        }
    }
    if (const engine::Refusal refusal = core.SendingProblem(choice, engine::Core::KeyRule::Require)) {
        err << "snipwell: " << refusal.reason << "\n";
        return 2;
    }
    int status = 0;
    std::string link;
    bool tooLong = false;
    std::string made;
    engine::Core::Delivery delivery;
    delivery.deliver = [&](const engine::Result& result) {
        made = result.shortLink;
        if (result.Ok() && !result.shortLink.empty()) {
            out << (options.json ? JsonLine(link, "short", result.shortLink) : result.shortLink) << "\n";
            // Before the history is written: the link is the user's whatever becomes of the file.
            out.flush();
            if (!result.message.empty())
                err << "snipwell: " << sys::Displayable(link) << ": " << result.message << "\n";
            return;
        }
        // One line a failure: the general text, then its cause.
        std::string message = result.Ok() ? "the service returned no short link" : result.message;
        if (result.kind == engine::Result::Kind::Failed && !result.detail.empty())
            message = std::string(engine::kGeneralFailure) + " (" + result.detail + ")";
        err << "snipwell: " << sys::Displayable(link) << ": " << message << "\n";
        if (options.json) {
            out << JsonLine(link, "error", message,
                            result.Ok() ? "no_link" : engine::FailureName(result.failure))
                << "\n";
        }
        status = 1;
    };
    delivery.recorded = [&](const engine::Core::Recorded& recorded) {
        if (!recorded.notice.empty())
            err << "snipwell: " << recorded.notice << "\n";
        if (!recorded.failure.empty()) {
            // Said once: a full disk must not bury the links in as many messages.
            core.StopKeeping();
            err << "snipwell: the history could not keep the links made up to " << made << ": "
                << recorded.failure << "; the links of this run are not kept\n";
        }
    };
    core.BatchHistory();
    for (;;) {
        if (!ahead.empty()) {
            std::tie(link, tooLong) = ahead.front();
            ahead.erase(ahead.begin());
        } else if (!nextLink(link, tooLong)) {
            break;
        }
        if (tooLong) {
            const std::string start = sys::Displayable(link.substr(0, 80));
            err << "snipwell: a line of more than " << kMaxLineBytes / 1024
                << " KiB is not a link, and is not sent: " << start << "…\n";
            if (options.json)
                out << JsonLine(start, "error", "the line is too long to be a link", "request") << "\n";
            status = 1;
            continue;
        }
        // The tray's rule: an empty line of arguments, a sentence or another scheme is nobody's link,
        // and a service would only make a short link to nowhere of it.
        if (!engine::services::IsOneLink(link)) {
            const std::string shown = sys::Displayable(link.substr(0, 200));
            err << "snipwell: \"" << shown << "\" is not one web link, and is not sent\n";
            if (options.json)
                out << JsonLine(link, "error", "not one web link", "request") << "\n";
            status = 1;
            continue;
        }
        core.ShortenNow(link, choice, delivery);
    }
    core.FlushHistory();
    return status;
}

int RunHistoryPrint(const Options& options, const Environment& environment, std::ostream& out,
                    std::ostream& err)
{
    engine::History history(engine::History::PathBeside(environment.settingsPath));
    // Listing nothing makes no file.
    if (::access(history.Path().c_str(), F_OK) != 0)
        return 0;
    std::vector<engine::HistoryEntry> entries;
    try {
        entries = history.Search(options.search, 1000000);
    } catch (const std::exception& e) {
        err << "snipwell: " << e.what() << "\n";
        return 2;
    }
    if (!history.Notice().empty())
        err << "snipwell: " << history.Notice() << "\n";
    for (const engine::HistoryEntry& e : entries) {
        char when[32];
        const std::time_t t = std::time_t(e.when);
        std::tm utc{};
        gmtime_r(&t, &utc);
        std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
        if (options.json) {
            QJsonObject object{{"when", when},
                               {"short", QString::fromStdString(e.shortLink)},
                               {"long", QString::fromStdString(e.longLink)},
                               {"service", QString::fromStdString(e.service)}};
            for (const auto& [name, value] :
                 {std::pair{"server", &e.server}, std::pair{"keyword", &e.keyword},
                  std::pair{"title", &e.title}, std::pair{"domain", &e.domain}})
                if (!value->empty())
                    object.insert(name, QString::fromStdString(*value));
            if (!e.tags.empty()) {
                QJsonArray tags;
                for (const std::string& tag : e.tags)
                    tags.append(QString::fromStdString(tag));
                object.insert("tags", tags);
            }
            if (e.expires > 0)
                object.insert("expires",
                              QDateTime::fromSecsSinceEpoch(e.expires, Qt::UTC).toString(Qt::ISODate));
            if (e.clicks >= 0)
                object.insert("clicks", qint64(e.clicks));
            if (e.fromServer)
                object.insert("from_server", true);
            out << JsonText(object) << "\n";
        } else {
            out << when << "\t" << sys::DisplayableField(e.shortLink) << "\t"
                << sys::DisplayableField(e.longLink) << "\n";
        }
    }
    return 0;
}

int RunHistorySync(const Options& options, const Environment& environment, std::istream&, std::ostream& out,
                   std::ostream& err)
{
    std::unique_ptr<engine::Core> core = LoadedCore(environment, err);
    if (!core)
        return 2;
    const engine::Account& account = core->GetAccount();
    const engine::services::Catalog::Entry info = core->Catalog().Find(account.service);
    if (!info || !info->manage.list) {
        err << "snipwell: " << (info ? std::string(info->name) : account.service)
            << " does not list an account's links\n";
        return 2;
    }
    engine::LinkManager manager(core->ApiBase(), {}, core->Catalog(), true);
    std::size_t added = 0;
    std::size_t listed = 0;
    std::string failure;
    engine::LinkManager::Outcome outcome;
    manager.List(
        account,
        [&](const std::vector<engine::HistoryEntry>& links, std::int64_t) {
            listed += links.size();
            try {
                added += core->GetHistory().Merge(links);
            } catch (const std::exception& e) {
                failure = e.what();
                return false;
            }
            return true;
        },
        [&](const engine::LinkManager::Outcome& o) { outcome = o; });
    if (!failure.empty()) {
        err << "snipwell: " << failure << "\n";
        return 2;
    }
    if (!outcome.ok) {
        err << "snipwell: the links could not be listed: " << outcome.error << "\n";
        if (options.json) {
            QJsonObject object{{"added", qint64(added)},
                               {"listed", qint64(listed)},
                               {"error", QString::fromStdString(outcome.error)},
                               {"error_kind", engine::FailureName(outcome.failure)}};
            out << JsonText(object) << "\n";
        }
        return 1;
    }
    if (options.json)
        out << JsonText(QJsonObject{{"added", qint64(added)}, {"listed", qint64(listed)}}) << "\n";
    else
        out << "Added " << added << " of the " << listed
            << " links on the server; the others were in the history.\n";
    return 0;
}

int RunLink(const Options& options, const Environment& environment, std::istream& in, std::ostream& out,
            std::ostream& err)
{
    std::unique_ptr<engine::Core> core = LoadedCore(environment, err);
    if (!core)
        return 2;
    engine::History& history = core->GetHistory();
    std::optional<engine::HistoryEntry> entry;
    try {
        entry = HistoryEntryFor(history, options.shortLink, core->GetAccount());
    } catch (const std::exception& e) {
        err << "snipwell: " << e.what() << "\n";
        return 2;
    }
    if (!entry) {
        err << "snipwell: " << sys::Displayable(options.shortLink)
            << " is not in the history; only links made here or brought with 'snipwell history sync' can be "
               "changed\n";
        return 2;
    }
    const engine::Account& account = core->GetAccount();
    if (const std::string why = engine::LinkManager::Problem(*entry, account, core->Catalog());
        !why.empty()) {
        err << "snipwell: " << sys::Displayable(entry->shortLink) << ": " << why << "\n";
        return 2;
    }
    engine::LinkManager manager(core->ApiBase(), {}, core->Catalog(), true);
    engine::LinkManager::Outcome outcome;
    if (options.linkAction == "delete") {
        if (!options.yes) {
            if (!::isatty(STDIN_FILENO) || in.rdbuf() != std::cin.rdbuf()) {
                err << UsageError("link delete asks first; without a terminal, give --yes");
                return 2;
            }
            err << "Delete " << sys::DisplayableField(entry->shortLink) << " (to "
                << sys::DisplayableField(entry->longLink) << ") on the server? [y/N] " << std::flush;
            std::string answer;
            bool tooLong = false;
            if (!ReadLine(in, answer, tooLong) || (sys::Trim(answer) != "y" && sys::Trim(answer) != "yes")) {
                err << "snipwell: nothing was deleted\n";
                return 1;
            }
        }
        manager.Delete(*entry, account, [&](const engine::LinkManager::Outcome& o) { outcome = o; });
        if (!outcome.ok) {
            err << "snipwell: " << sys::Displayable(entry->shortLink) << ": " << outcome.error << "\n";
            return outcome.failure == engine::Failure::Request ? 2 : 1;
        }
        try {
            history.Remove(entry->id);
        } catch (const std::exception& e) {
            err << "snipwell: deleted on the server, but the history still holds it: " << e.what() << "\n";
            return 1;
        }
        const engine::services::Catalog::Entry info = core->Catalog().Find(account.service);
        out << (info && info->manage.archives ? "Archived " : "Deleted ")
            << sys::Displayable(entry->shortLink) << "\n";
        return 0;
    }
    engine::services::LinkChanges changes;
    changes.longLink = options.longLink;
    changes.keyword = options.keyword;
    changes.title = options.title;
    std::vector<std::string> tags;
    std::optional<std::int64_t> expires;
    std::optional<std::int64_t> maxVisits;
    if (const std::string why = LinkFieldsOf(options, tags, expires, maxVisits); !why.empty()) {
        err << UsageError(why);
        return 2;
    }
    if (options.tagsGiven)
        changes.tags = tags;
    changes.expires = expires;
    changes.maxVisits = maxVisits;
    if (options.password) {
        changes.password = ReadPassword(in, err);
        if (!changes.password) {
            err << "snipwell: no password was given\n";
            return 2;
        }
    }
    engine::HistoryEntry changed;
    manager.Edit(*entry, account, changes,
                 [&](const engine::LinkManager::Outcome& o, const engine::HistoryEntry& c) {
                     outcome = o;
                     changed = c;
                 });
    if (changes.password)
        sodium_memzero(changes.password->data(), changes.password->size());
    if (!outcome.ok) {
        // As the server has it: nothing of the refused change reaches the history.
        err << "snipwell: " << sys::Displayable(entry->shortLink) << ": " << outcome.error << "\n";
        return outcome.failure == engine::Failure::Request ? 2 : 1;
    }
    try {
        history.Update(entry->id, changed);
    } catch (const std::exception& e) {
        err << "snipwell: changed on the server, but the history could not keep it: " << e.what() << "\n";
        return 1;
    }
    out << sys::Displayable(changed.shortLink) << "\n";
    return 0;
}

int RunExpand(const Options& options, const Environment& environment, std::istream&, std::ostream& out,
              std::ostream& err)
{
    // The account only for links of its own server; without usable settings, every link goes hop by hop.
    engine::Core core(CoreFor(environment));
    engine::Account account;
    try {
        core.Load();
        if (core.Settings().Distrusted().empty())
            account = core.GetAccount();
    } catch (const std::exception& e) {
        qWarning("expand without the settings: %s", e.what());
    }
    engine::Expander expander(core.ApiBase(), {}, core.Catalog());
    int status = 0;
    for (const std::string& link : options.links) {
        const engine::Expansion e = expander.ExpandNow(link, account);
        if (options.json) {
            QJsonObject object{{"short", QString::fromStdString(link)}};
            if (e.ok)
                object.insert("long", QString::fromStdString(e.target));
            else
                object.insert("error", QString::fromStdString(e.error));
            object.insert("via", e.viaService ? "service" : "redirects");
            QJsonArray hops;
            for (const engine::Hop& hop : e.hops)
                hops.append(QJsonObject{{"url", QString::fromStdString(hop.url)},
                                        {"status", qint64(hop.status)},
                                        {"location", QString::fromStdString(hop.location)}});
            object.insert("hops", hops);
            object.insert("downgraded", e.downgraded);
            out << JsonText(object) << "\n";
        } else if (e.ok) {
            out << e.target << "\n";
        }
        for (const engine::Hop& hop : e.hops)
            err << "snipwell: " << hop.status << " " << sys::Displayable(hop.url)
                << (hop.location.empty() ? std::string() : " -> " + sys::Displayable(hop.location)) << "\n";
        if (e.downgraded)
            err << "snipwell: " << sys::Displayable(link) << ": the way goes from https to plain http\n";
        if (!e.note.empty())
            err << "snipwell: " << sys::Displayable(link) << ": " << e.note << "\n";
        if (!e.ok) {
            err << "snipwell: " << sys::Displayable(link) << ": " << e.error << "\n";
            status = 1;
        }
    }
    return status;
}

int RunService(const Options& options, const Environment& environment, std::istream& in, std::ostream& out,
               std::ostream& err)
{
    engine::CustomServices customs(environment.settingsPath, environment.protection);
    const std::string& action = options.serviceAction;
    try {
        if (action == "list") {
            for (const std::string& name : customs.Names())
                out << "custom:" << sys::Displayable(name) << "\n";
            return 0;
        }
        if (action == "remove") {
            customs.Remove(options.serviceName);
            return 0;
        }
        if (action == "export") {
            std::string key;
            if (options.withSecret) {
                // pref.xml's key opens only for the service it was entered for, which must be known.
                engine::Core core(CoreFor(environment));
                core.Load();
                const engine::Account& account = core.GetAccount();
                key = account.service == std::string(engine::services::kCustomPrefix) + options.serviceName
                          ? account.apiKey
                          : customs.PendingKey(options.serviceName);
            }
            const std::string text = customs.Export(options.serviceName, options.withSecret, key);
            sodium_memzero(key.data(), key.size());
            // A file with the key in it is the user's alone.
            try {
                sys::ReplaceFile(options.file, text, options.withSecret ? 0600 : 0644, false,
                                 sys::FinalLink::Refuse);
            } catch (const std::exception& e) {
                err << "snipwell: cannot write " << options.file << ": " << e.what() << "\n";
                return 1;
            }
            return 0;
        }
        // import. The key first: an empty one is a usage error before anything is kept or changed.
        std::string given;
        if (options.keyStdin) {
            std::getline(in, given);
            given = sys::Trim(given);
            if (given.empty()) {
                err << "snipwell: --key-stdin read no key (standard input was empty); nothing was imported "
                       "or changed\n";
                return 2;
            }
        }
        engine::CustomServices::Imported imported = customs.Import(options.file);
        out << sys::Displayable(imported.id) << "\n";
        if (!imported.keyField.empty())
            err << "snipwell: the key box fills " << sys::Displayable(imported.keyField)
                << (imported.key.empty()
                        ? " (the file held a placeholder: give the key with --key-stdin or in Pref)"
                        : "")
                << "\n";
        for (const std::string& field : imported.otherSecrets)
            err << "snipwell: " << sys::Displayable(field) << " is kept sealed\n";
        if (!options.use && !options.keyStdin) {
            sodium_memzero(imported.key.data(), imported.key.size());
            return 0;
        }
        std::string key = imported.key;
        sodium_memzero(imported.key.data(), imported.key.size());
        if (options.keyStdin)
            key = std::move(given);
        engine::Core core(CoreFor(environment));
        core.Load();
        if (!core.Settings().Distrusted().empty()) {
            err << "snipwell: the settings in " << environment.settingsPath
                << " are not used: " << core.Settings().Distrusted() << "\n";
            return 2;
        }
        // A definition published for any server takes the user's; the key is bound to it.
        const engine::services::Catalog::Entry info = core.Catalog().Find(imported.id);
        const bool needsServer = info && info->serverRequired;
        if (needsServer != options.server.has_value()) {
            err << "snipwell: " << sys::Displayable(imported.name)
                << (needsServer ? " is published for any server: give yours with --server URL"
                                : " sends to its own host and takes no --server")
                << " (the definition is kept; pref.xml is unchanged)\n";
            return 2;
        }
        engine::Account account = core.GetAccount();
        account.service = imported.id;
        account.server = options.server.value_or("");
        if (const std::string problem = engine::AccountProblem(account, core.Catalog());
            needsServer && !problem.empty()) {
            err << "snipwell: " << problem << "\n";
            return 2;
        }
        account.login.clear();
        account.domain.clear();
        account.apiKey = key;
        sodium_memzero(key.data(), key.size());
        core.Confirm(std::move(account), true);
        core.Save();
        return 0;
    } catch (const std::exception& e) {
        err << "snipwell: " << e.what() << "\n";
        return 1;
    }
}

} // namespace cli
