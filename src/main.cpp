#include "app/untMain.h"
#include "app/untQr.h"
#include "cli/CommandLine.h"
#include "desktop/PortalShortcut.h"
#include "desktop/SingleInstance.h"
#include "desktop/WaylandSession.h"
#include "engine/Core.h"
#include "engine/QrCode.h"
#include "engine/Settings.h"
#include "system/SysUtils.h"
#include "toolkit/Application.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace
{

// The API key is in memory in the clear while a request runs: no core dump may carry it to disk, as
// password managers do. Not dumpable also keeps other processes of the user from reading our memory
// through /proc or attaching a debugger; a program started under gdb is still debugged as usual. The
// sanitizer builds need to trace themselves for their leak check, so they stay dumpable.
void KeepMemoryOutOfDumps()
{
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
#if !defined(__SANITIZE_ADDRESS__) && !defined(SNIPWELL_SANITIZED)
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

// SIGTERM (a logout, kill), SIGINT and SIGHUP end the window as its own Close does: the event loop
// returns, and the window, its tray icon and its global shortcut (grab and marker) go as usual. A signal
// handler may only write to a pipe; the loop reads it.
int quitPipe[2] = {-1, -1};

void QuitOnSignals(QObject* context)
{
    if (::pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [] {
        char drained[16];
        while (::read(quitPipe[0], drained, sizeof drained) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction action {
    };
    action.sa_handler = [](int) {
        const int saved = errno;
        const char byte = 1;
        (void)!::write(quitPipe[1], &byte, 1);
        errno = saved;
    };
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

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

// A subcommand with a handler of its own (cli::Subcommand::run).
int RunSubcommand(int argc, char** argv, const cli::Options& options)
{
    QCoreApplication application(argc, argv);
    cli::Environment environment;
    environment.settingsPath =
        engine::SettingsFile::Locate(QCoreApplication::applicationDirPath().toStdString(),
                                     &environment.settingsInUserConfig, &environment.settingsDefaultsFrom);
    environment.apiBase = ApiBase().empty() ? engine::Core::DefaultApiBase() : ApiBase();
    const cli::Subcommand* subcommand = cli::SubcommandFor(options.command);
    return subcommand->run(options, environment, std::cin, std::cout, std::cerr);
}

// `snipwell qr TEXT --output FILE`: the picture for scripts, with no display (QImage needs no GUI
// platform to write a PNG).
int WriteQr(int argc, char** argv, const cli::Options& options)
{
    QCoreApplication application(argc, argv);
    try {
        if (options.output == "-") {
            // For a pipe or a file: a picture's bytes would garble a terminal.
            if (::isatty(STDOUT_FILENO)) {
                std::cerr << "snipwell: standard output is a terminal; give --output a file, or send it on: "
                             "snipwell qr TEXT --output - > code.png\n";
                return 2;
            }
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            if (!app::QrImage(engine::EncodeQr(options.qrText), 8).save(&buffer, "PNG"))
                throw sys::Exception("cannot make the PNG");
            std::cout.write(png.constData(), png.size());
            std::cout.flush();
            return std::cout ? 0 : 1;
        }
        // 8 pixels a module in a PNG: a phone reads it from a screen or a slide.
        app::SaveQr(engine::EncodeQr(options.qrText), QString::fromStdString(options.output), 8);
    } catch (const std::exception& e) {
        std::cerr << "snipwell: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

int RunWindow(int argc, char** argv, bool shortenClipboardOnly, bool history = false, QString definition = {})
{
    desktop::ChooseQtPlatformForSession();
    // The id the desktop file, the bus name and the notifications carry: a Wayland desktop matches the
    // window to its desktop file by it, and the shortcut portal names the program by it.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.snipwell.Snipwell"));
    toolkit::TApplication application(argc, argv);
    application.setWindowIcon(app::TfrmMain::ProgramIcon());
    // Before the window grabs anything: a signal that comes while it starts is answered once the loop
    // runs, and the window goes as on Close.
    QuitOnSignals(&application);

    // One window per user session: a running one is asked to do the work instead.
    const auto request = shortenClipboardOnly    ? desktop::SingleInstance::Request::ShortenClipboard
                         : history               ? desktop::SingleInstance::Request::ShowHistory
                         : !definition.isEmpty() ? desktop::SingleInstance::Request::ImportService
                                                 : desktop::SingleInstance::Request::Activate;
    if (!definition.isEmpty())
        definition = QFileInfo(definition).absoluteFilePath();
    // Claimed first: where no other instance runs, taking the name is the whole check. A run that only
    // shortens the clipboard never becomes the instance.
    desktop::SingleInstance instance;
    const bool claimed = !shortenClipboardOnly && instance.Claim();
    if (!claimed && desktop::SingleInstance::Ask(request, definition))
        return 0;

    app::TfrmMain::Environment environment;
    environment.apiBase = ApiBase();
    app::TfrmMain frmMain(environment);
    if (shortenClipboardOnly) {
        // No window: the clipboard's link is shortened as the tray's menu would, and the process ends
        // once the answer is in (or at once with nothing to shorten).
        QTimer::singleShot(0, &frmMain, [&frmMain] {
            toolkit::HandleExceptions([&frmMain] { frmMain.N1Click(); });
            auto* poll = new QTimer(&frmMain);
            QObject::connect(poll, &QTimer::timeout, &frmMain, [&frmMain] {
                if (!frmMain.Shortening() && !QApplication::activeModalWidget())
                    QCoreApplication::quit();
            });
            poll->start(50);
        });
        return application.exec();
    }
    if (claimed) {
        QObject::connect(&instance, &desktop::SingleInstance::ActivateRequested, &frmMain,
                         &app::TfrmMain::Activate);
        QObject::connect(&instance, &desktop::SingleInstance::ShortenClipboardRequested, &frmMain,
                         [&frmMain] { toolkit::HandleExceptions([&frmMain] { frmMain.N1Click(); }); });
        QObject::connect(&instance, &desktop::SingleInstance::ShowHistoryRequested, &frmMain,
                         [&frmMain] { toolkit::HandleExceptions([&frmMain] { frmMain.ShowHistory(); }); });
        QObject::connect(&instance, &desktop::SingleInstance::ImportServiceRequested, &frmMain,
                         [&frmMain](const QString& path) {
                             frmMain.Activate();
                             toolkit::HandleExceptions([&] { frmMain.Button1Click(path.toStdString()); });
                         });
    }
    QObject::connect(&frmMain, &app::TfrmMain::Closed, &application, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    frmMain.show();
    if (history)
        toolkit::HandleExceptions([&frmMain] { frmMain.ShowHistory(); });
    if (!definition.isEmpty())
        QTimer::singleShot(0, &frmMain, [&frmMain, definition] {
            toolkit::HandleExceptions([&] { frmMain.Button1Click(definition.toStdString()); });
        });
    return application.exec();
}

} // namespace

int main(int argc, char** argv)
{
    // The helper that holds the desktop's shortcut for the window holds no key, and the portal must be
    // able to read what it is, which a process kept out of dumps does not allow.
    if (argc >= 2 && std::strcmp(argv[1], desktop::PortalShortcutProcess::kHelperArgument) == 0)
        return desktop::RunPortalShortcutHelper(argc, argv);
    KeepMemoryOutOfDumps();
    const cli::Options options = cli::Parse(std::vector<std::string>(argv + 1, argv + argc));
    switch (options.command) {
    case cli::Options::Command::Help:
        std::cout << cli::Help(options.helpFor);
        return 0;
    case cli::Options::Command::Version:
        std::cout << cli::VersionText();
        return 0;
    case cli::Options::Command::Invalid:
        std::cerr << cli::UsageError(options.error);
        return 2;
    case cli::Options::Command::Shorten:
    case cli::Options::Command::HistoryPrint:
    case cli::Options::Command::HistorySync:
    case cli::Options::Command::Link:
    case cli::Options::Command::Expand:
    case cli::Options::Command::Service:
        break; // the engine alone runs them, below
    case cli::Options::Command::ShortenClipboard:
        return RunWindow(argc, argv, true);
    case cli::Options::Command::History:
        return RunWindow(argc, argv, false, true);
    case cli::Options::Command::OpenDefinition:
        return RunWindow(argc, argv, false, false, QString::fromStdString(options.file));
    case cli::Options::Command::Qr:
        return WriteQr(argc, argv, options);
    case cli::Options::Command::Window:
        return RunWindow(argc, argv, false);
    }
    // What the engine alone runs: a plain client of the service, with no GUI platform at all.
    return RunSubcommand(argc, argv, options);
}
