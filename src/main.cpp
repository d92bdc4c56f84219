// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Entry.h"
#include "cli/CommandLine.h"
#include "engine/Core.h"
#include "engine/Language.h"
#include "engine/Settings.h"
#include "system/FileSystem.h"
#include "system/Process.h"
#include "system/SharedLibrary.h"
#include "system/SysUtils.h"

#include <QCoreApplication>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The command table names the window module's runs by the numbers the module takes.
static_assert(int(cli::WindowRun::Strip) == kRunWindow &&
              int(cli::WindowRun::ShortenClipboard) == kRunShortenClipboard &&
              int(cli::WindowRun::History) == kRunHistory &&
              int(cli::WindowRun::OpenDefinition) == kRunOpenDefinition &&
              int(cli::WindowRun::Qr) == kRunQr && int(cli::WindowRun::Bulk) == kRunBulk);

namespace
{

std::string ApiBase()
{
#ifdef SNIPWELL_LOOPBACK_BUILD
    // The test build talks to the loopback service a desktop test runs, on the port the test chose;
    // without one, to a port where nothing listens.
    const char* base = std::getenv("SNIPWELL_LOOPBACK_API_BASE");
    return base && *base ? base : "http://127.0.0.1:9";
#else
    return {};
#endif
}

std::string ProgramFolder();

// Where the settings are, with the language they keep spoken from here on, in the folder of the program.
// `application` is made here where it is not yet and a translation is spoken, which needs it.
cli::Environment SpeakingEnvironment(std::optional<QCoreApplication>& application, int& argc, char** argv)
{
    cli::Environment environment;
    environment.settingsPath = engine::SettingsFile::Locate(
        application ? QCoreApplication::applicationDirPath().toStdString() : ProgramFolder(),
        &environment.settingsInUserConfig, &environment.settingsDefaultsFrom);
    environment.apiBase = ApiBase().empty() ? engine::Core::DefaultApiBase() : ApiBase();
    const std::string kept = engine::KeptLanguage(environment.settingsPath, environment.settingsDefaultsFrom);
    if (!application && engine::ChooseLanguage(kept) != "en")
        application.emplace(argc, argv);
    engine::SpeakLanguage(kept);
    return environment;
}

// A subcommand with a handler of its own (cli::Subcommand::run). One that needs no event loop starts
// without the application object where it speaks English (its making and unmaking are a few tenths
// of a millisecond of a link's time); the C library takes the user's locale all the same.
int RunSubcommand(int argc, char** argv, const cli::Subcommand& subcommand, const cli::Options& options)
{
    std::optional<QCoreApplication> application;
    if (subcommand.withoutEventLoop)
        std::setlocale(LC_ALL, "");
    else
        application.emplace(argc, argv);
    const cli::Environment environment = SpeakingEnvironment(application, argc, argv);
    return subcommand.run(options, environment, std::cin, std::cout, std::cerr);
}

// A command's work is done, and what it wrote is closed, when its run returns (the history too, and the
// application object is gone): what exit would do beyond that is the libraries' own tidying (TLS, ICU,
// Kerberos, Qt's statics), freeing memory the process gives back whole anyway, some tenths of a
// millisecond of a link's time. The sanitizer builds exit as usual, for their leak check.
[[noreturn]] void EndNow(int status)
{
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
#ifdef SNIPWELL_SANITIZED
    std::exit(status);
#else
    std::_Exit(status);
#endif
}

// --help and a usage error in the user's language: the translation needs an application object (never
// a display), and the arguments are read again under it so that what is wrong is said in it too.
int RunHelpOrUsageError(int argc, char** argv)
{
    std::optional<QCoreApplication> application(std::in_place, argc, argv);
    SpeakingEnvironment(application, argc, argv);
    const cli::Options options = cli::Parse(std::vector<std::string>(argv + 1, argv + argc));
    if (options.ask == cli::Options::Ask::Help) {
        std::cout << cli::Help(options.helpFor);
        return 0;
    }
    std::cerr << cli::UsageError(options.error);
    return 2;
}

// The folder the running program's file is in (not where it was started from, nor where a link to it
// lives): the window module is looked for only beside the program's own file.
std::string ProgramFolder()
{
    return sys::ExecutableFolder();
}

// Opens `path` when no one but the user (or root) could have put it there or changed it: the file is
// the user's or root's and writable by no one else, in a folder that no one else can write, or one with
// the sticky bit, where no one else can replace the file. A module planted beside a copy of the program
// in a shared folder would otherwise run as the user.
bool Trusted(const std::string& path, std::string& why)
{
    const sys::FileStatus file = sys::StatusOf(path, sys::Links::Examine);
    if (!file.Found()) {
        why = path + ": " + (file.failure.empty() ? std::string("not found") : file.failure);
        return false;
    }
    const auto trusted = [](const sys::FileStatus& status) { return status.ours || status.administrator; };
    if (file.kind != sys::FileStatus::Kind::Regular || !trusted(file) || file.othersWrite) {
        why = path + ": not used, since it is not a file of yours (or root's) that only its owner can change";
        return false;
    }
    const sys::FileStatus folder = sys::StatusOf(path.substr(0, path.rfind('/')));
    if (!folder.Found() || !trusted(folder) || (folder.othersWrite && !folder.sticky)) {
        why = path + ": not used, since others can write its folder";
        return false;
    }
    return true;
}

std::unique_ptr<sys::SharedLibrary> OpenTrustedModule(const std::string& path, std::string& why)
{
    if (!Trusted(path, why))
        return nullptr;
    try {
        return std::make_unique<sys::SharedLibrary>(path);
    } catch (const std::exception& e) {
        why = e.what();
        return nullptr;
    }
}

// Opens the window module and hands it the run: beside the program (a build tree, a copied folder),
// then where the package installs it relative to the program; the test build also knows its build
// tree. Never from a path the environment or the working folder could choose, nor one others could
// have written.
int RunInWindowModule(int argc, char** argv, int run, const std::string& text = {},
                      const std::string& output = {})
{
    const std::string folder = ProgramFolder();
    std::string errors;
    std::unique_ptr<sys::SharedLibrary> module;
    for (const std::string& candidate :
         {folder + "/" SNIPWELL_WINDOW_MODULE_NAME, folder + "/" SNIPWELL_WINDOW_MODULE_INSTALLED,
#ifdef SNIPWELL_WINDOW_MODULE_BUILT
          std::string(SNIPWELL_WINDOW_MODULE_BUILT)
#endif
         }) {
        if (!sys::Exists(candidate))
            continue;
        std::string why;
        module = OpenTrustedModule(candidate, why);
        if (module)
            break;
        errors += "\n  " + why;
    }
    if (!module) {
        if (errors.empty())
            std::cerr
                << "snipwell: the window is not installed beside this program (" SNIPWELL_WINDOW_MODULE_NAME
                   " in "
                << folder << " or " SNIPWELL_WINDOW_MODULE_INSTALLED " from there)";
        else
            std::cerr << "snipwell: the window module could not be opened:" << errors;
        std::cerr << "\nThe command line works without it: snipwell --help\n";
        return 1;
    }
    SnipwellWindowVersionFn* version = nullptr;
    SnipwellWindowMainFn* entry = nullptr;
    try {
        module->Resolve(version, "SnipwellWindowVersion");
        module->Resolve(entry, "SnipwellWindowMain");
    } catch (const std::exception& e) {
        qWarning("%s", e.what()); // told below as a module of another version
    }
    if (!version || !entry || std::strcmp(version(), SNIPWELL_VERSION) != 0) {
        std::cerr << "snipwell: the window module beside this program is from another version ("
                  << (version ? version() : "unknown") << ", the program is " SNIPWELL_VERSION ")\n";
        return 1;
    }
    // The module stays loaded to the end: Qt's objects and plugins refer into it.
    static std::unique_ptr<sys::SharedLibrary> kept;
    kept = std::move(module);
    return entry(argc, argv, run, text.c_str(), output.c_str(), ApiBase().c_str());
}

// A browser starts its native host with the caller for arguments: Chromium the extension's origin,
// Firefox the host's manifest and the add-on's id. Where a host's manifest names this program rather
// than the host (a Flatpak exports only the program's own command), the run is the host's.
bool StartedByABrowser(int argc, char** argv)
{
    if (argc < 2)
        return false;
    const std::string_view first = argv[1];
    return first.rfind("chrome-extension://", 0) == 0 ||
           (argc >= 3 && first.ends_with(".json") &&
            first.find("native-messaging-hosts/") != std::string_view::npos);
}

// Runs the browser host in this process's place: beside the program, or beside the installed window
// module, under the same rule as the module (a file only its owner, the user or root, can change).
int BecomeBrowserHost(char** argv)
{
    const std::string folder = ProgramFolder();
    const std::string module = SNIPWELL_WINDOW_MODULE_INSTALLED;
    const std::string installed = module.substr(0, module.rfind('/') + 1);
    std::string errors;
    for (const std::string& candidate :
         {folder + "/snipwell-browser-host", folder + "/" + installed + "snipwell-browser-host"}) {
        if (!sys::CanRun(candidate))
            continue;
        std::string why;
        if (!Trusted(candidate, why)) {
            errors += "\n  " + why;
            continue;
        }
        errors += "\n  " + candidate + ": " + sys::BecomeProgram(candidate, argv);
    }
    std::cerr << "snipwell: the browser host is not installed beside this program" << errors << "\n";
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (StartedByABrowser(argc, argv))
        return BecomeBrowserHost(argv);
    // The helper that holds the desktop's shortcut for the window holds no key, and the portal must be
    // able to read what it is, which a process kept out of dumps does not allow.
    if (argc >= 2 && std::strcmp(argv[1], app::kPortalHelperArgument) == 0)
        return RunInWindowModule(argc, argv, kRunPortalHelper);
    sys::KeepMemoryOutOfDumps();
    const cli::Options options = cli::Parse(std::vector<std::string>(argv + 1, argv + argc));
    if (options.ask == cli::Options::Ask::Version) {
        std::cout << cli::VersionText();
        return 0;
    }
    const cli::Subcommand* subcommand = options.ask == cli::Options::Ask::Run ? options.subcommand : nullptr;
    if (!subcommand)
        return RunHelpOrUsageError(argc, argv);
    // What the engine alone runs: a plain client of the service, with no GUI platform at all.
    if (subcommand->run)
        EndNow(RunSubcommand(argc, argv, *subcommand, options));
    return RunInWindowModule(argc, argv, static_cast<int>(subcommand->window), options.windowText,
                             options.windowOutput);
}
