// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "system/DataProtection.h"

#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli
{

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

// shorten [LINK...]
struct ShortenOptions {
    std::optional<std::string> service;
    std::optional<std::string> server;
    std::optional<std::string> domain;
    LinkFieldOptions fields;
    std::vector<std::string> links;
    // --set NAME=VALUE: answers to an imported definition's questions
    std::map<std::string, std::string> answers;
};

// history --print [--search TEXT] [--tag TAG]
struct HistoryOptions {
    std::string search;
    std::optional<std::string> tag; // only the links that carry it, as the history window's tag filter
};

// link edit SHORT [--long URL] ... | link delete SHORT [--yes]
struct LinkOptions {
    std::string action;
    std::string shortLink;
    std::optional<std::string> longLink;
    LinkFieldOptions fields;
    bool yes = false;
};

// expand LINK...
struct ExpandOptions {
    std::vector<std::string> links;
};

// service import FILE [--use [--server URL]] [--key-stdin] | list | remove NAME | export NAME FILE
// [--with-secret]
struct ServiceOptions {
    std::string action;
    std::string name;
    std::string file;
    std::optional<std::string> server;
    bool use = false;
    bool keyStdin = false;
    bool withSecret = false;
};

// account add NAME --service ID [--server URL] [--login LOGIN] [--domain D] [--key-stdin] | list |
// remove NAME | rename OLD NEW | default NAME | key NAME [--key-stdin] | export FILE | import FILE |
// rule add HOST NAME [--domain D] | rule remove HOST
struct AccountOptions {
    std::string action;
    std::vector<std::string> names; // the action's words after it (NAME, OLD NEW, FILE, HOST NAME)
    std::optional<std::string> service;
    std::optional<std::string> server;
    std::optional<std::string> login;
    std::optional<std::string> domain;
    bool keyStdin = false;
};

// What the arguments ask for. Read before any Qt application object exists, so --help, --version and a
// usage error never need a display (--help and a usage error read them again under a QCoreApplication,
// to speak the user's language). Each command reads its own part.
struct Options {
    enum class Command {
        Window,
        Help,
        Version,
        Shorten,
        ShortenClipboard,
        History,
        HistoryPrint,
        HistorySync,
        Link,
        Expand,
        Qr,
        Service,
        Account,
        OpenDefinition, // a .sxcu file given alone (a double-click in the file manager)
        Bulk,
        Invalid
    };
    Command command = Command::Window;
    std::string error;   // Invalid: what is wrong, for UsageError
    std::string helpFor; // Help: the command whose part of the help is asked for ("" for all)
    bool json = false;
    // --account NAME of shorten, expand, link and history sync: the account to use, whatever the rules.
    std::optional<std::string> account;
    ShortenOptions shorten;
    HistoryOptions history;
    LinkOptions link;
    ExpandOptions expand;
    ServiceOptions service;
    AccountOptions accounts;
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
    Options::Command command = Options::Command::Invalid;
    std::vector<std::string_view> forms; // for the usage line, each "name ..."
    // Its lines of --help, indented, each ending in a line feed: an English source text of the "cli"
    // context, spoken by HelpOf with its %1, %2... filled from helpParts.
    const char* help = "";
    // Reads the arguments after the name into the options; "" or what is wrong. It may choose another
    // command of the same name (history and history --print).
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
// The subcommand that runs `command`, or nullptr (--help, --version, a usage error). The window and a
// .sxcu file given alone have rows of their own that --help does not list.
const Subcommand* SubcommandFor(Options::Command command);

// A subcommand's lines of --help in the language the application speaks.
std::string HelpOf(const Subcommand& subcommand);

// The usage line (for stderr after a usage error) and the full help text.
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
    sys::TDataProtection::Config protection;
    std::string apiBase; // the build's SNIPWELL_API_BASE
};

// Runs `snipwell shorten` inside a running QCoreApplication (no GUI platform is ever opened): shortens
// each link of `options.links`, or each non-blank line of `in` when there are none, one after another
// on one reused connection, with the account of pref.xml or the service and server the options give.
// A service or server other than the one pref.xml holds never gets pref.xml's login or key. Prints one
// short link a line on `out`, in input order (with --json one object a line: {"long", "short"} or
// {"long", "error"}); what a failing link got goes to `err` and the run goes on. Returns 0 when every
// link was shortened, 1 when any failed, 2 for a settings problem (unknown service, a self-hosted
// service without a server, a required key missing or not usable here) and for a keyword given for
// more than one link. --keyword, --title and --domain go with every link. The key is never printed.
int RunShorten(const Options& options, const Environment& environment, std::istream& in, std::ostream& out,
               std::ostream& err);

// Runs `snipwell history --print [--search TEXT] [--json]`: the links kept beside pref.xml, newest
// first, one a line ("when<TAB>short<TAB>long", the time in UTC) or one JSON object a line. 0, or 2
// when the history cannot be read.
int RunHistoryPrint(const Options& options, const Environment& environment, std::ostream& out,
                    std::ostream& err);

// Runs `snipwell history sync [--json]`: brings the links that the account of pref.xml has on its
// server (made with the service's web client, another machine) into the history, marked as such; a
// link the history holds already only gets its click count. 0; 1 when the server could not be asked or
// refused; 2 for a settings problem or a service that lists no links.
int RunHistorySync(const Options& options, const Environment& environment, std::istream& in,
                   std::ostream& out, std::ostream& err);

// Runs `snipwell link edit|delete SHORT ...` on a link of the history, through the account that made
// it (pref.xml's must be it: the same service and server) and its key. An edit the server refused
// leaves the history as it was; a deletion asks first on a terminal, and needs --yes otherwise. 0; 1
// when the server refused or could not be reached; 2 for a usage or settings problem, a link not in
// the history or made with another account, a change the service cannot make.
int RunLink(const Options& options, const Environment& environment, std::istream& in, std::ostream& out,
            std::ostream& err);

// Runs `snipwell expand LINK... [--json]`: where each short link leads, opening nothing. A link of the
// account's own server is asked of its service (which counts no visit); any other is followed hop by
// hop without credentials. One target a line on `out` (with --json one object a line: short, long,
// hops, via, downgraded, or error); each hop and anything of note on `err`. 0 when every link was
// expanded, 1 otherwise, 2 for a usage problem.
int RunExpand(const Options& options, const Environment& environment, std::istream& in, std::ostream& out,
              std::ostream& err);

// Runs `snipwell service ...`: imports, lists, removes and exports custom-uploader definitions (.sxcu)
// kept beside pref.xml. An import with --use also makes the service the chosen one, with the key read
// from the first line of `in` under --key-stdin (never from an argument), else the key the file held.
// 0, 1 when the file or name is refused (the reason on `err`), 2 for a usage or settings problem.
int RunService(const Options& options, const Environment& environment, std::istream& in, std::ostream& out,
               std::ostream& err);

// Runs `snipwell account ...`: the user's named accounts and the rules that route a link's host to
// one of them, kept in pref.xml. Keys are read from the first line of `in` under --key-stdin, or asked
// for on a terminal without echo, never taken from an argument, never printed; an export holds no key.
// 0; 1 when the change is refused (the reason on `err`) or pref.xml cannot be written; 2 for a usage
// or settings problem.
int RunAccount(const Options& options, const Environment& environment, std::istream& in, std::ostream& out,
               std::ostream& err);

} // namespace cli
