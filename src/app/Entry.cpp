// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Entry.h"

#include "app/Desk.h"
#include "app/untMain.h"
#include "app/untQr.h"
#include "desktop/PortalShortcut.h"
#include "desktop/SingleInstance.h"
#include "desktop/WaylandSession.h"
#include "engine/Language.h"
#include "engine/QrCode.h"
#include "system/Console.h"
#include "system/InstanceSocket.h"
#include "system/Process.h"
#include "system/SysUtils.h"
#include "toolkit/Application.h"
#include "toolkit/Dialogs.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string_view>
#include <utility>

static_assert(std::string_view(app::kPortalHelperArgument) ==
              desktop::PortalShortcutProcess::kHelperArgument);

namespace
{

// A logout, kill or Ctrl+C ends the window as its own Close does: the event loop returns, and the
// window, its tray icon and its global shortcut (grab and marker) go as usual.
// Set once that came: the program is on its way out, whatever box or dialog stands in the way.
bool quitRequested = false;

// A box or dialog runs an event loop of its own, which quit() does not end, and before the main loop
// runs (a box shown while the window starts) quit() is not heard at all. So each one open is dismissed
// as its Escape would (Cancel, No: nothing half-done is saved), and so is any shown after.
class DismissDialogs : public QObject
{
public:
    using QObject::QObject;
    static void DismissOpen()
    {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible())
                QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (quitRequested && event->type() == QEvent::Show)
            if (auto* dialog = qobject_cast<QDialog*>(watched); dialog && dialog->isWindow())
                QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
        return false;
    }
};

void QuitOnSignals(QObject* context)
{
    sys::OnEndRequest(context, [context] {
        if (!quitRequested) {
            quitRequested = true;
            QCoreApplication::instance()->installEventFilter(new DismissDialogs(context));
        }
        DismissDialogs::DismissOpen();
        QCoreApplication::quit();
        // quit() asks the windows first; a window that keeps itself open must not keep the program.
        QCoreApplication::exit(0);
    });
}

// `snipwell qr TEXT --output FILE`: the picture for scripts, with no display (QImage needs no GUI
// platform to write a PNG).
int WriteQr(int argc, char** argv, const std::string& text, const std::string& output)
{
    QCoreApplication application(argc, argv);
    try {
        if (output == "-") {
            // For a pipe or a file: a picture's bytes would garble a terminal.
            if (sys::IsTerminal(sys::Stream::Output)) {
                std::cerr << "snipwell: standard output is a terminal; give --output a file, or send it on: "
                             "snipwell qr TEXT --output - > code.png\n";
                return 2;
            }
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            if (!app::QrImage(engine::EncodeQr(text), 8).save(&buffer, "PNG"))
                throw sys::Exception("cannot make the PNG");
            std::cout.write(png.constData(), png.size());
            std::cout.flush();
            return std::cout ? 0 : 1;
        }
        // 8 pixels a module in a PNG: a phone reads it from a screen or a slide.
        app::SaveQr(engine::EncodeQr(text), QString::fromStdString(output), 8);
    } catch (const std::exception& e) {
        std::cerr << "snipwell: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

int RunWindow(int argc, char** argv, int run, const QString& text, const std::string& apiBase)
{
    const bool shortenClipboardOnly = run == kRunShortenClipboard;
    const bool history = run == kRunHistory;
    const bool bulk = run == kRunBulk;
    QString definition = run == kRunOpenDefinition ? text : QString();
    // Read by the running instance, whose working folder is not this one.
    const QString list = bulk && !text.isEmpty() ? QFileInfo(text).absoluteFilePath() : QString();
    if (bulk && !list.isEmpty() && !QFileInfo(list).isReadable()) {
        std::cerr << "snipwell: " << QFile::encodeName(text).constData() << ": "
                  << (QFileInfo::exists(list) ? "cannot be read" : "no such file") << "\n";
        return 2;
    }
    desktop::ChooseQtPlatformForSession();
    // The id the desktop file, the bus name and the notifications carry: a Wayland desktop matches the
    // window to its desktop file by it, and the shortcut portal names the program by it.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.snipwell.Snipwell"));
    toolkit::Application application(argc, argv);
    application.setWindowIcon(app::TfrmMain::ProgramIcon());
    // Before the window grabs anything: a signal that comes while it starts is answered once the loop
    // runs, and the window goes as on Close.
    QuitOnSignals(&application);
    app::Desk::Environment environment =
        engine::Core::Located(QCoreApplication::applicationDirPath().toStdString());
    environment.apiBase = apiBase;
    engine::SpeakLanguage(engine::KeptLanguage(environment.settingsPath, environment.settingsDefaultsFrom));

    // One window per user session: a running one is asked to do the work instead.
    const auto request = shortenClipboardOnly    ? desktop::SingleInstance::Request::ShortenClipboard
                         : history               ? desktop::SingleInstance::Request::ShowHistory
                         : bulk                  ? desktop::SingleInstance::Request::ShowBulk
                         : !definition.isEmpty() ? desktop::SingleInstance::Request::ImportService
                                                 : desktop::SingleInstance::Request::Activate;
    if (!definition.isEmpty())
        definition = QFileInfo(definition).absoluteFilePath();
    // Claimed first: where no other instance runs, taking the name is the whole check. A run that only
    // shortens the clipboard never becomes the instance.
    desktop::SingleInstance instance;
    const bool claimed = !shortenClipboardOnly && instance.Claim();
    if (!claimed && desktop::SingleInstance::Ask(request, bulk ? list : definition))
        return 0;
    // Without the session bus the socket's folder is the only way to find a running window: one that
    // another user made first would let two run side by side unseen.
    QString unsafe;
    if (!claimed && !shortenClipboardOnly && sys::InstanceSocketPath(&unsafe).isEmpty() &&
        !unsafe.isEmpty()) {
        const std::string said = QCoreApplication::translate(
                                     "app", "Snipwell cannot tell whether it runs already: %1, so that "
                                            "folder is not used. Remove it, or start Snipwell in a desktop "
                                            "session.")
                                     .arg(unsafe)
                                     .toStdString();
        std::fprintf(stderr, "snipwell: %s\n", said.c_str());
        toolkit::ShowMessage(said);
    }

    if (shortenClipboardOnly) {
        // No window: the clipboard's link is shortened as the tray's menu would, and the process ends
        // once all of it is over (at once with nothing to shorten).
        app::Desk desk(environment);
        desk.Start(false);
        if (quitRequested)
            return 0;
        QObject::connect(&desk, &app::Desk::shorteningEnded, &application, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        QTimer::singleShot(0, &desk,
                           [&desk] { toolkit::HandleExceptions([&desk] { desk.ShortenClipboard(); }); });
        return application.exec();
    }
    app::TfrmMain frmMain(environment);
    // A signal while the window started (a box on screen) ends it here: the main loop would not hear it.
    if (quitRequested)
        return 0;
    if (claimed)
        frmMain.Controller().Serve(instance);
    QObject::connect(&frmMain, &app::TfrmMain::closed, &application, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    frmMain.show();
    if (history)
        toolkit::HandleExceptions([&frmMain] { frmMain.ShowHistory(); });
    if (bulk)
        toolkit::HandleExceptions([&frmMain, &list] { frmMain.Controller().ShowBulk(list); });
    if (!definition.isEmpty())
        QTimer::singleShot(0, &frmMain, [&frmMain, definition] {
            toolkit::HandleExceptions([&] { frmMain.Button1Click(definition.toStdString()); });
        });
    if (quitRequested)
        return 0;
    return application.exec();
}

} // namespace

extern "C" __attribute__((visibility("default"))) const char* SnipwellWindowVersion()
{
    return SNIPWELL_VERSION;
}

extern "C" __attribute__((visibility("default"))) int
SnipwellWindowMain(int argc, char** argv, int run, const char* text, const char* output, const char* apiBase)
{
    using Handler = int (*)(int argc, char** argv, int run, const std::string& text,
                            const std::string& output, const std::string& apiBase);
    static constexpr std::pair<int, Handler> kHandlers[] = {
        {kRunPortalHelper, [](int c, char** v, int, const std::string&, const std::string&,
                              const std::string&) { return desktop::RunPortalShortcutHelper(c, v); }},
        {kRunQr, [](int c, char** v, int, const std::string& t, const std::string& o,
                    const std::string&) { return WriteQr(c, v, t, o); }},
        {kRunOpenDefinition,
         [](int c, char** v, int r, const std::string& t, const std::string&, const std::string& base) {
             return RunWindow(c, v, r, QString::fromStdString(t), base);
         }},
        {kRunBulk,
         [](int c, char** v, int r, const std::string& t, const std::string&, const std::string& base) {
             return RunWindow(c, v, r, QFile::decodeName(QByteArray::fromStdString(t)), base);
         }},
    };
    const std::string textArgument = text ? text : "";
    const std::string outputArgument = output ? output : "";
    const std::string base = apiBase ? apiBase : "";
    for (const auto& [which, handler] : kHandlers)
        if (which == run)
            return handler(argc, argv, run, textArgument, outputArgument, base);
    // The strip, the history and the clipboard's link: the desk, with a window or without.
    return RunWindow(argc, argv, run, {}, base);
}
