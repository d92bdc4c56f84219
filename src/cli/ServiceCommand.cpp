// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Support.h"

#include "engine/CustomServices.h"
#include "engine/services/LinkService.h"
#include "system/AtomicFile.h"
#include "system/SysUtils.h"

#include <istream>
#include <ostream>
#include <sodium.h>

namespace cli
{

// service import FILE [--use [--server URL]] [--key-stdin] | list | remove NAME | export NAME FILE
// [--with-secret]
struct ServiceOptions : CommandOptions {
    // After a successful parse this is one of import, list, remove or export; RunService relies on
    // that and treats whatever is not list, remove or export as import.
    std::string action;
    std::string name;
    // The definition to read for import, the file to write for export; empty for the other
    // actions.
    std::string file;
    // Optional, so that "not given" differs from an empty URL: RunService compares its presence
    // with what the definition requires.
    std::optional<std::string> server;
    bool use = false;
    // Either this or --use takes an import on to the settings: the imported service becomes the
    // account's service in both cases.
    bool keyStdin = false;
    bool withSecret = false;
};

namespace
{

// Works in two passes: options are picked out wherever they stand, then the remaining words are
// checked as an action with its arguments. An empty string means success.
std::string ParseService(const Arguments& arguments, Options& options)
{
    ServiceOptions& service = options.Own<ServiceOptions>();
    // The action first, then its arguments in order. Only words starting with two dashes are
    // refused as unknown options, so a name or file such as -x lands here.
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        std::string error;
        if (a == "--use")
            service.use = true;
        else if (a == "--key-stdin")
            service.keyStdin = true;
        else if (a == "--with-secret")
            service.withSecret = true;
        else if (std::optional<std::string> server = ValueOf(arguments, i, "--server", error))
            service.server = *server;
        else if (!error.empty())
            return error;
        else if (a.rfind("--", 0) == 0)
            return UnknownOption(a);
        else
            rest.push_back(a);
    }
    service.action = rest.empty() ? std::string() : rest[0];
    const std::string& action = service.action;
    // Counts the action word itself: "export NAME FILE" is 3, "list" is 1. An unknown action also
    // gets 1, but the next check refuses it before the number is used.
    const std::size_t wanted = action == "import" || action == "remove" ? 2 : action == "export" ? 3 : 1;
    if (action != "import" && action != "list" && action != "remove" && action != "export")
        return Said(
            QT_TRANSLATE_NOOP("cli", "service takes import FILE, list, remove NAME or export NAME FILE"));
    if (rest.size() != wanted)
        return Said(wanted == 1   ? QT_TRANSLATE_NOOP("cli", "service %1 takes no argument")
                    : wanted == 2 ? QT_TRANSLATE_NOOP("cli", "service %1 takes one argument")
                                  : QT_TRANSLATE_NOOP("cli", "service %1 takes two arguments"),
                    {action});
    if ((service.use || service.keyStdin || service.server) && action != "import")
        return Said(QT_TRANSLATE_NOOP("cli", "--use, --key-stdin and --server go with service import"));
    // The check before has left import as the one action that can still carry --server.
    if (service.server && !service.use)
        return Said(QT_TRANSLATE_NOOP("cli", "--server goes with service import --use"));
    if (service.withSecret && action != "export")
        return Said(QT_TRANSLATE_NOOP("cli", "--with-secret goes with service export"));
    // The count was checked above, so rest[1] and rest[2] exist wherever they are read from here
    // on.
    if (action == "import")
        service.file = rest[1];
    if (action == "remove" || action == "export")
        service.name = rest[1];
    if (action == "export")
        service.file = rest[2];
    return {};
}

} // namespace

// Returns 0 when done, 1 when something throws or the export cannot be written, and 2 when the
// key, the settings or the server stop an import. The last step of an import that changes the
// settings passes on the status of SaveSettings.
int RunService(const Options& options, const Environment& environment, std::istream& in, std::ostream& out,
               std::ostream& err)
{
    const ServiceOptions& service = options.Own<ServiceOptions>();
    engine::CustomServices customs(environment.settingsPath, environment.protection);
    const std::string& action = service.action;
    try {
        if (action == "list") {
            for (const std::string& name : customs.Names())
                out << "custom:" << sys::Displayable(name) << "\n";
            return 0;
        }
        if (action == "remove") {
            customs.Remove(service.name);
            return 0;
        }
        if (action == "export") {
            // Stays empty without --with-secret, and the settings are then not loaded at all.
            std::string key;
            if (service.withSecret) {
                // pref.xml's key opens only for the service it was entered for, which must be known.
                engine::Core core(CoreFor(environment));
                core.Load();
                // The account holds the prefixed id while NAME comes without the prefix: for NAME
                // foo, the account's key is taken if its service is kCustomPrefix followed by foo,
                // otherwise the key still pending for foo.
                const engine::Account& account = core.GetAccount();
                key = account.service == std::string(engine::services::kCustomPrefix) + service.name
                          ? account.apiKey
                          : customs.PendingKey(service.name);
            }
            const std::string text = customs.Export(service.name, service.withSecret, key);
            // Wiped before the file is written, so that both ways out below come after it.
            sodium_memzero(key.data(), key.size());
            // A file with the key in it is the user's alone.
            try {
                sys::ReplaceFile(service.file, text,
                                 service.withSecret ? sys::Access::OwnerOnly : sys::Access::OthersRead, false,
                                 sys::FinalLink::Refuse);
            } catch (const std::exception& e) {
                // Caught here so that the message can name the file; the outer handler prints
                // nothing but the exception's text.
                err << "snipwell: "
                    << Said(QT_TRANSLATE_NOOP("cli", "cannot write %1: %2"), {service.file, e.what()})
                    << "\n";
                return 1;
            }
            return 0;
        }
        // import. The key first: an empty one is a usage error before anything is kept or changed.
        std::string given;
        if (service.keyStdin) {
            // One line is read, and at the end of input given stays empty. Trimming makes a line
            // of blanks count as no key as well.
            std::getline(in, given);
            given = sys::Trim(given);
            if (given.empty()) {
                err << "snipwell: "
                    << Said(QT_TRANSLATE_NOOP("cli",
                                              "--key-stdin read no key (standard input was empty); nothing "
                                              "was imported or changed"))
                    << "\n";
                return 2;
            }
        }
        // From here the definition is kept whatever follows: the refusals further down return 2
        // and leave just the settings as they were.
        engine::CustomServices::Imported imported = customs.Import(service.file);
        // The id alone goes to out, the remarks to err, so a script can read the id from the
        // output.
        out << sys::Displayable(imported.id) << "\n";
        if (!imported.keyField.empty())
            err << "snipwell: "
                << Said(imported.key.empty()
                            ? QT_TRANSLATE_NOOP("cli", "the key box fills %1 (the file held a "
                                                       "placeholder: give the key with "
                                                       "--key-stdin or in Pref)")
                            : QT_TRANSLATE_NOOP("cli", "the key box fills %1"),
                        {sys::Displayable(imported.keyField)})
                << "\n";
        for (const std::string& field : imported.otherSecrets)
            err << "snipwell: "
                << Said(QT_TRANSLATE_NOOP("cli", "%1 is kept sealed"), {sys::Displayable(field)}) << "\n";
        if (!service.use && !service.keyStdin) {
            sodium_memzero(imported.key.data(), imported.key.size());
            return 0;
        }
        // The key is copied before its source is wiped, since the account below needs it.
        std::string key = imported.key;
        sodium_memzero(imported.key.data(), imported.key.size());
        // A key from standard input wins over the one in the file; it cannot be empty here, as
        // that ended the run before the import.
        if (service.keyStdin)
            key = std::move(given);
        engine::Core core(CoreFor(environment));
        core.Load();
        // Ends the run before the account is touched, so nothing is saved over settings that were
        // not used.
        if (!core.Settings().Distrusted().empty()) {
            err << "snipwell: "
                << Said(QT_TRANSLATE_NOOP("cli", "the settings in %1 are not used: %2"),
                        {environment.settingsPath, core.Settings().Distrusted()})
                << "\n";
            return 2;
        }
        // A definition published for any server takes the user's; the key is bound to it.
        const engine::services::Catalog::Entry info = core.Catalog().Find(imported.id);
        // An id the catalog does not find counts as needing no server.
        const bool needsServer = info && info->serverRequired;
        // Both must agree: a definition that needs a server and got none stops here, and so does
        // one with its own host that was given a URL. With --key-stdin but no --use the parser
        // allows no --server, so a definition needing one ends here too.
        if (needsServer != service.server.has_value()) {
            err << "snipwell: "
                << Said(needsServer
                            ? QT_TRANSLATE_NOOP("cli", "%1 is published for any server: give yours with "
                                                       "--server URL (the definition is kept; pref.xml is "
                                                       "unchanged)")
                            : QT_TRANSLATE_NOOP("cli", "%1 sends to its own host and takes no --server (the "
                                                       "definition is kept; pref.xml is unchanged)"),
                        {sys::Displayable(imported.name)})
                << "\n";
            return 2;
        }
        // A copy: the core sees none of the changes below until Confirm.
        engine::Account account = core.GetAccount();
        account.service = imported.id;
        // Without --server this clears the URL left by the service chosen before.
        account.server = service.server.value_or("");
        // The problem is looked up in both cases but stops the run only where the user gave the
        // server.
        if (sys::Problem problem = engine::AccountProblem(account, core.Catalog()); needsServer && problem) {
            err << "snipwell: " << problem << "\n";
            return 2;
        }
        // Login and domain were entered for the previous service and must not go along to the new
        // one.
        account.login.clear();
        account.domain.clear();
        account.apiKey = key;
        sodium_memzero(key.data(), key.size());
        // Has to come before SaveSettings, since it is what hands the changed account to the core.
        core.Confirm(std::move(account), true);
        return SaveSettings(core, err);
    } catch (const std::exception& e) {
        err << "snipwell: " << e.what() << "\n";
        return 1;
    }
}

std::vector<Subcommand> ServiceCommands()
{
    return {
        {.name = "service",
         .id = "service",
         .forms = {"service import FILE [--use [--server URL]] [--key-stdin]", "service list",
                   "service remove NAME", "service export NAME FILE [--with-secret]"},
         .help = QT_TRANSLATE_NOOP(
             "cli",
             "  service import FILE  keep a custom-uploader definition (.sxcu) of a URL shortener; --use\n"
             "                       makes it the chosen service, --key-stdin reads its key from stdin,\n"
             "                       --server URL names your server where the file leaves it open\n"
             "  service list         list the imported services (pref.xml names them custom:NAME)\n"
             "  service remove NAME  forget an imported service\n"
             "  service export NAME FILE  write it back as .sxcu (the key as a placeholder unless\n"
             "                       --with-secret)\n"),
         .parse = ParseService,
         .run = RunService},
    };
}

} // namespace cli
