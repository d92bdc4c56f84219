#pragma once

#include "system/DataProtection.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace cli
{

// What the arguments ask for. Read before any Qt application object exists, so --help, --version and a
// usage error never need a display.
struct Options {
    enum class Command {
        Window,
        Help,
        Version,
        Shorten,
        ShortenClipboard,
        History,
        HistoryPrint,
        Qr,
        Invalid
    };
    Command command = Command::Window;
    std::string error; // Invalid: what is wrong, for the line before the usage
    // shorten
    std::optional<std::string> service;
    std::optional<std::string> server;
    std::optional<std::string> keyword;
    std::optional<std::string> title;
    std::optional<std::string> domain;
    bool json = false;
    // history --print
    std::string search;
    // qr TEXT --output FILE
    std::string qrText;
    std::string output;
    std::vector<std::string> links;
};

// `arguments` without the program's name.
Options Parse(const std::vector<std::string>& arguments);

// The usage line (for stderr after a usage error) and the full help text.
std::string Usage();
std::string Help();
std::string VersionText();

// Where `snipwell shorten` finds its settings and sends its requests.
struct Environment {
    std::string settingsPath; // pref.xml
    bool settingsInUserConfig = false;
    platform::TDataProtection::Config protection;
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

} // namespace cli
