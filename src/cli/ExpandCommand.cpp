// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Support.h"

#include "engine/Expander.h"
#include "system/SysUtils.h"

#include <QJsonArray>
#include <ostream>

namespace cli
{

// expand LINK...
struct ExpandOptions : CommandOptions {
    std::vector<std::string> links;
};

namespace
{

// Fills options.links and the shared account and json fields, returning "" or the message for a
// usage error. ValueOf is asked first, so its value or its error settles an argument before the
// other tests. The rfind from position 0 is a prefix test: "--jsn" is refused as unknown, while
// "-x" is taken as a link.
std::string ParseExpand(const Arguments& arguments, Options& options)
{
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        std::string error;
        if (std::optional<std::string> account = ValueOf(arguments, i, "--account", error))
            options.account = *account;
        else if (!error.empty())
            return error;
        else if (a == "--json")
            options.json = true;
        else if (a.rfind("--", 0) == 0)
            return UnknownOption(a);
        else
            options.Own<ExpandOptions>().links.push_back(a);
    }
    // Options can be given without any link: "expand --json" sets json and ends here with the
    // message.
    return options.Own<ExpandOptions>().links.empty()
               ? Said(QT_TRANSLATE_NOOP("cli", "expand takes one short link or more"))
               : std::string();
}

} // namespace

// Returns 2 when the account asked for cannot be used, 1 when at least one link failed, else 0.
// Standard output carries results alone; hops, warnings and errors go to err, with --json too.
int RunExpand(const Options& options, const Environment& environment, std::istream&, std::ostream& out,
              std::ostream& err)
{
    // The account only for links of its own server; without usable settings, every link goes hop by hop.
    engine::Core core(CoreFor(environment));
    // Stays as constructed when Load throws or some setting is distrusted, and is still handed to
    // every ExpandNow below.
    engine::Account account;
    try {
        core.Load();
        if (core.Settings().Distrusted().empty()) {
            if (!UseChosenAccount(options, core, err))
                return 2;
            // UseChosenAccount must have succeeded before this, since FindAccount's pointer is
            // dereferenced untested.
            account = options.account ? *core.FindAccount(*options.account) : core.GetAccount();
        }
    } catch (const std::exception& e) {
        // Settings that fail to load do not end the command: the links can still be followed
        // without an account.
        qWarning("expand without the settings: %s", e.what());
    }
    engine::Expander expander(core.ApiBase(), {}, core.Catalog());
    int status = 0;
    // A failed link does not stop the others. With three links and the second failing, the first
    // and third targets are printed and the status is 1.
    for (const std::string& link : options.Own<ExpandOptions>().links) {
        const engine::Expansion e = expander.ExpandNow(link, account);
        if (options.json) {
            QJsonObject object{{"short", QString::fromStdString(link)}};
            // An object holds either "long" or "error", never both, beside the keys that are
            // present each time.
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
            // A failed link leaves no line here, so plain output can have fewer lines than there
            // were links; --json writes one object for each.
            out << e.target << "\n";
        }
        for (const engine::Hop& hop : e.hops)
            err << "snipwell: " << hop.status << " " << sys::Displayable(hop.url)
                << (hop.location.empty() ? std::string() : " -> " + sys::Displayable(hop.location)) << "\n";
        if (e.downgraded)
            err << "snipwell: " << sys::Displayable(link) << ": "
                << Said(QT_TRANSLATE_NOOP("cli", "the way goes from https to plain http")) << "\n";
        if (!e.note.empty())
            err << "snipwell: " << sys::Displayable(link) << ": " << e.note << "\n";
        if (!e.ok) {
            err << "snipwell: " << sys::Displayable(link) << ": " << e.error << "\n";
            status = 1;
        }
    }
    return status;
}

std::vector<Subcommand> ExpandCommands()
{
    // Designated initializers must follow the order of Subcommand's fields. The window field is
    // left at None because run is set.
    return {
        {.name = "expand",
         .id = "expand",
         .forms = {"expand LINK... [--account NAME] [--json]"},
         .help = QT_TRANSLATE_NOOP(
             "cli", "  expand LINK...       where each short link leads, opening nothing: asked of your own\n"
                    "                       service where the link is its own (no visit counted), else\n"
                    "                       followed hop by hop without credentials (at most 10 hops)\n"),
         .parse = ParseExpand,
         .run = RunExpand},
    };
}

} // namespace cli
