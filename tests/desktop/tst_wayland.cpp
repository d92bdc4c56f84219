// SPDX-License-Identifier: GPL-3.0-or-later
// The real snipwell binary on sway (wayland-session.sh): swaybar's tray, the Wayland clipboard of
// wl-copy and wl-paste, keys from wtype. Run once on Qt's native Wayland platform as the program picks it
// itself, once on XWayland (SNIPWELL_TEST_QT_PLATFORM=xcb), once there without a notification service
// (SNIPWELL_TEST_NO_NOTIFICATIONS=1), and once on a bar without a tray (SNIPWELL_TEST_NO_TRAY=1).
#include "BellListener.h"
#include "TestServer.h"
#include "TestSupport.h"
#include "WaylandTools.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <fstream>
#include <functional>

namespace
{

using testsupport::Run;
using waylandtools::BinDir;
using waylandtools::SetWaylandClipboard;
using waylandtools::WaylandClipboard;

// What sway knows of a window: its shell (xdg_shell or xwayland) and whether it has the focus.
struct SwayWindow {
    QString shell;
    bool focused = false;
};

void CollectWindows(const QJsonObject& node, const QString& name, QList<SwayWindow>& found)
{
    const QString appId = node.value("app_id").toString();
    const QString cls = node.value("window_properties").toObject().value("class").toString();
    // Our windows carry the application id under Wayland and the program's name as X class.
    if (appId.startsWith(name) || appId.startsWith("org." + name + ".") || cls.startsWith(name))
        found.append({node.value("shell").toString(), node.value("focused").toBool()});
    for (const char* key : {"nodes", "floating_nodes"})
        for (const QJsonValue& child : node.value(key).toArray())
            CollectWindows(child.toObject(), name, found);
}

// The mapped windows whose app id (or X class) starts with `name`.
QList<SwayWindow> Windows(const QString& name)
{
    QList<SwayWindow> found;
    CollectWindows(QJsonDocument::fromJson(Run("swaymsg", {"-r", "-t", "get_tree"})).object(), name, found);
    return found;
}

QString Panel(const QStringList& args)
{
    return QString::fromUtf8(Run("/usr/bin/python3", QStringList{BinDir() + "/sni-host.py"} + args))
        .trimmed();
}

QString TrayItem()
{
    return Panel({"items"}).section('\n', 0, 0);
}

QList<QJsonObject> Notifications()
{
    QList<QJsonObject> found;
    QFile log(qEnvironmentVariable("SNIPWELL_TEST_SNI_LOG"));
    if (!log.open(QIODevice::ReadOnly))
        return found;
    for (const QByteArray& line : log.readAll().split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (entry.contains("notify"))
            found.append(entry);
    }
    return found;
}

} // namespace

class TestWayland : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void windowMenuMinimiseReachesTheTray();
    void trayShortensWhatAWaylandClientCopied();
    void blankClipboardGivesTheNotification();
    void activateRestoresTheWindow();
    void aRealDaemonPressesTheButtons();

private:
    bool WaitFor(const std::function<bool()>& condition, int ms = 20000)
    {
        return QTest::qWaitFor(condition, ms);
    }
    bool NoTray() const { return !qEnvironmentVariableIsEmpty("SNIPWELL_TEST_NO_TRAY"); }
    bool NoNotifications() const { return !qEnvironmentVariableIsEmpty("SNIPWELL_TEST_NO_NOTIFICATIONS"); }
    bool Mako() const { return !qEnvironmentVariableIsEmpty("SNIPWELL_TEST_MAKO"); }
    // The user's way to minimise where the compositor draws no minimise button: the window's own menu
    // (the Menu key, from a button: in the long-link box, where the window starts, it opens the box's
    // own menu), its first entry.
    void MinimiseThroughWindowMenu()
    {
        // wtype makes a new virtual keyboard each time; the first key after a new keymap can be lost,
        // so a harmless Escape goes first.
        Run("wtype", {"-k", "Escape", "-s", "300", "-k", "Tab", "-s", "200", "-k", "Menu", "-s", "500", "-k",
                      "Down", "-s", "200", "-k", "Return"});
    }
    // A native Wayland client with the focus, as a browser the user copies a link in.
    bool FocusAnotherClient()
    {
        if (foot_.state() == QProcess::NotRunning) {
            foot_.setProcessChannelMode(QProcess::ForwardedChannels);
            foot_.start("foot", {"--app-id", "wayland-peer", "sleep", "600"});
            if (!foot_.waitForStarted())
                return false;
        }
        return WaitFor([] {
            const auto peers = Windows("wayland-peer");
            return !peers.isEmpty() && peers.first().focused;
        });
    }

    TestServer server_;
    QProcess app_;
    testsupport::ProgramLog log_;
    QProcess foot_;
    QString item_;
};

void TestWayland::initTestCase()
{
    QVERIFY(server_.IsListening());
    QVERIFY2(!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"), "run through wayland-session.sh");
    // The program's folder is not the user's here, so it keeps pref.xml under ~/.config.
    const QString config = QDir::homePath() + "/.config/snipwell";
    QVERIFY(QDir().mkpath(config));
    std::ofstream((config + "/pref.xml").toStdString())
        << "<settings><login>way</login><apikey>KEY</apikey></settings>";

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    if (const QString platform = qEnvironmentVariable("SNIPWELL_TEST_QT_PLATFORM"); !platform.isEmpty())
        env.insert("QT_QPA_PLATFORM", platform);
    env.insert("SNIPWELL_LOOPBACK_API_BASE", QString::fromStdString(server_.BaseAddress()));
    env.insert("QT_LOGGING_RULES", "snipwell.tray.debug=true");
    app_.setProcessEnvironment(env);
    log_.Attach(app_);
    app_.start(BinDir() + "/snipwell_loopback", {});
    QVERIFY(app_.waitForStarted());
    QVERIFY2(WaitFor([] {
                 const auto mine = Windows("snipwell");
                 return !mine.isEmpty() && mine.first().focused;
             }),
             "the main window did not appear with the focus");
    // Left to itself on sway (which offers data-control), the program runs on Wayland; told to, on XWayland.
    const QString wanted =
        qEnvironmentVariable("SNIPWELL_TEST_QT_PLATFORM") == "xcb" ? "xwayland" : "xdg_shell";
    QCOMPARE(Windows("snipwell").first().shell, wanted);
}

void TestWayland::cleanupTestCase()
{
    for (QProcess* p : {&app_, &foot_}) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished();
        }
    }
}

void TestWayland::init()
{
    const QByteArray name = QTest::currentTestFunction();
    if (NoTray() && name != "windowMenuMinimiseReachesTheTray")
        QSKIP("for the bar with a tray (entries wayland and wayland_xwayland)");
    // mako keeps its messages to itself: what needs the recording daemon runs elsewhere.
    if (Mako() && name == "blankClipboardGivesTheNotification")
        QSKIP("for the recording daemon (entries wayland*)");
    if (!Mako() && name == "aRealDaemonPressesTheButtons")
        QSKIP("for mako (entry wayland_mako)");
}

void TestWayland::windowMenuMinimiseReachesTheTray()
{
    // sway has no minimise and ignores the request; the program goes to the tray all the same.
    QVERIFY(TrayItem().isEmpty());
    MinimiseThroughWindowMenu();
    if (NoTray()) {
        // Nothing could bring a hidden window back: it stays, and the program runs on.
        QVERIFY2(log_.WaitFor("minimised on the taskbar", 1), "the program did not finish minimising");
        QCOMPARE(Windows("snipwell").size(), 1);
        QCOMPARE(app_.state(), QProcess::Running);
        return;
    }
    QVERIFY2(WaitFor([] { return !TrayItem().isEmpty(); }), "no item reached swaybar's watcher");
    QVERIFY2(WaitFor([] { return Windows("snipwell").isEmpty(); }), "the window stayed on screen");
    item_ = TrayItem();
}

void TestWayland::trayShortensWhatAWaylandClientCopied()
{
    QVERIFY(!item_.isEmpty());
    QVERIFY2(FocusAnotherClient(), "foot did not get the focus");
    server_.SetAnswer(testsupport::SuccessFor("", "http://bit.ly/way1"));
    server_.ClearTargets();
    QVERIFY(SetWaylandClipboard("  https://example.com/from-wayland?a=1&b=2\n"));
    Panel({"click", item_, QString::fromUtf8("Shorten")});
    QVERIFY2(WaitFor([] { return WaylandClipboard() == "http://bit.ly/way1"; }),
             qPrintable("the clipboard holds " + QString::fromUtf8(WaylandClipboard())));
    const auto targets = server_.Targets();
    QCOMPARE(targets.size(), std::size_t(1));
    QVERIFY2(QByteArray::fromStdString(targets[0])
                 .contains("longUrl=https%3A%2F%2Fexample%2Ecom%2Ffrom%2Dwayland%3Fa%3D1%26b%3D2&"),
             targets[0].c_str());
    // The program's window stayed in the tray, and the peer kept the focus.
    QVERIFY(Windows("snipwell").isEmpty());
    QVERIFY(FocusAnotherClient());
}

void TestWayland::blankClipboardGivesTheNotification()
{
    QVERIFY2(FocusAnotherClient(), "foot did not get the focus");
    const qsizetype before = Notifications().size();
    server_.ClearTargets();
    QVERIFY(SetWaylandClipboard(" \n"));
    if (NoNotifications()) {
        // Nobody to show the balloon: the bell rings instead of nothing at all.
        testsupport::BellListener bells;
        QVERIFY2(bells.Ready(), "no XKB on the X display");
        Panel({"click", item_, QString::fromUtf8("Shorten")});
        QVERIFY2(WaitFor([&] { return bells.Bells() == 1; }), "no bell");
        // Nor is the message handed to the tray, which would turn the icon into an error sign.
        QCOMPARE(Panel({"status", item_}), QString("Active"));
        QVERIFY(server_.Targets().empty());
        // Left as it was (a read can come back empty while another client takes its turn).
        QVERIFY2(WaitFor([] { return WaylandClipboard() == " \n"; }),
                 WaylandClipboard().toPercentEncoding().constData());
        return;
    }
    Panel({"click", item_, QString::fromUtf8("Shorten")});
    QVERIFY2(WaitFor([&] { return Notifications().size() > before; }), "no notification");
    const QJsonObject note = Notifications().last();
    QCOMPARE(note.value("summary").toString(), QString::fromUtf8("Error"));
    QCOMPARE(note.value("body").toString(), QString::fromUtf8("No link given"));
    QCOMPARE(note.value("app_icon").toString(), QString("dialog-error"));
    QVERIFY(server_.Targets().empty());
    QVERIFY(WaitFor([] { return WaylandClipboard() == " \n"; }));
}

void TestWayland::activateRestoresTheWindow()
{
    // A panel's left click arrives as Activate.
    Panel({"activate", item_});
    QVERIFY2(WaitFor([] { return Windows("snipwell").size() == 1; }), "the window did not come back");
    QCOMPARE(TrayItem(), item_);
}

void TestWayland::aRealDaemonPressesTheButtons()
{
    QVERIFY(!item_.isEmpty());
    // The window came back in the test before: the user goes back to the browser.
    Run("swaymsg", {"[app_id=wayland-peer] focus"});
    QVERIFY2(FocusAnotherClient(), "foot did not get the focus");
    server_.SetAnswer(testsupport::SuccessFor("", "http://bit.ly/mako1"));
    QVERIFY(SetWaylandClipboard("https://example.com/told-by-mako"));
    Panel({"click", item_, QString::fromUtf8("Shorten")});
    QVERIFY(WaitFor([] { return WaylandClipboard() == "http://bit.ly/mako1"; }));
    // mako shows the message with our buttons (busctl's JSON: each field a type and its data).
    QJsonObject shown;
    QVERIFY2(WaitFor([&] {
                 const QJsonArray list = QJsonDocument::fromJson(Run("makoctl", {"list"}))
                                             .object()
                                             .value("data")
                                             .toArray()
                                             .at(0)
                                             .toArray();
                 for (const QJsonValue& note : list)
                     if (note.toObject().value("summary").toObject().value("data").toString() ==
                         "http://bit.ly/mako1")
                         shown = note.toObject();
                 return !shown.isEmpty();
             }),
             "mako shows no such message");
    const QJsonObject actions = shown.value("actions").toObject().value("data").toObject();
    QCOMPARE(actions.value("default").toString(), QString("Open"));
    QCOMPARE(actions.value("copy").toString(), QString("Copy"));
    QCOMPARE(actions.value("qr").toString(), QString("QR code"));
    QCOMPARE(actions.value("history").toString(), QString("History"));
    QCOMPARE(shown.value("body").toObject().value("data").toString(),
             QString("https://example.com/told-by-mako\nThe short link is on the clipboard."));
    QCOMPARE(shown.value("app-name").toObject().value("data").toString(), QString("Snipwell"));

    // The user copied something else, then chose Copy on the message: the short link is back.
    QVERIFY(SetWaylandClipboard("something else"));
    const QString id = QString::number(shown.value("id").toObject().value("data").toInt());
    Run("makoctl", {"invoke", "-n", id, "copy"});
    QVERIFY2(WaitFor([] { return WaylandClipboard() == "http://bit.ly/mako1"; }),
             qPrintable("the clipboard holds " + QString::fromUtf8(WaylandClipboard())));
}

QTEST_GUILESS_MAIN(TestWayland)
#include "tst_wayland.moc"
