// SPDX-License-Identifier: GPL-3.0-or-later
// The global shortcut through the desktop's portal, on sway (wayland-session.sh), where no program may
// grab keys: the real xdg-desktop-portal frontend from Debian on the session's private bus, with a
// desktop's GlobalShortcuts backend (shortcut-backend.py) that records what it is asked and presses
// the keys when told. The real snipwell binary binds, is pressed, outlives a portal restart, and says
// what happened where the backend refuses or is missing.
#include "TestServer.h"
#include "TestSupport.h"
#include "WaylandTools.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <functional>
#include <memory>

namespace
{

using testsupport::Run;
using waylandtools::BinDir;
using waylandtools::SetWaylandClipboard;
using waylandtools::WaylandClipboard;

const char* const kFrontend = "/usr/libexec/xdg-desktop-portal";

bool PortalOnTheBus()
{
    QDBusConnectionInterface* names = QDBusConnection::sessionBus().interface();
    return names && names->isServiceRegistered("org.freedesktop.portal.Desktop");
}

} // namespace

class TestPortal : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void theDesktopBindsAndPressesTheShortcut();
    void aPortalThatRestartsIsBoundAgain();
    void aDesktopThatRefuses();
    void aPortalWithoutABackendLeavesTheOldWay();

private:
    enum class Backend { Binds, Refuses, Missing };
    // A backend of the given kind and a frontend that uses it.
    void StartPortal(Backend backend);
    void StartFrontend();
    void StopFrontend();
    void StartProgram();
    void Stop(QProcess& process);
    QList<QJsonObject> Calls(const QString& method) const;
    bool Press() const
    {
        return QProcess::execute("/usr/bin/python3",
                                 {BinDir() + "/shortcut-backend.py", "press", "shorten-clipboard"}) == 0;
    }
    bool WaitFor(const std::function<bool()>& condition, int ms = 20000)
    {
        return QTest::qWaitFor(condition, ms);
    }
    // A native Wayland client with the focus, as a browser the user copies a link in.
    bool FocusAnotherClient();

    TestServer server_;
    QTemporaryDir dir_;
    QProcess backend_;
    QProcess frontend_;
    QProcess app_;
    QProcess foot_;
    std::unique_ptr<testsupport::ProgramLog> log_;
};

void TestPortal::initTestCase()
{
    QVERIFY(server_.IsListening());
    QVERIFY2(!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"), "run through wayland-session.sh");
    if (!QFile::exists(kFrontend))
        QSKIP("xdg-desktop-portal is not installed (tools/install-deps.sh installs it)");
    QVERIFY(dir_.isValid());
    // The desktop's backends, as a desktop installs them; the frontend picks one by XDG_CURRENT_DESKTOP.
    QVERIFY(QDir().mkpath(dir_.filePath("portals")));
    std::ofstream(dir_.filePath("portals/snipwelltest.portal").toStdString())
        << "[portal]\nDBusName=org.freedesktop.impl.portal.desktop.snipwelltest\n"
           "Interfaces=org.freedesktop.impl.portal.GlobalShortcuts\nUseIn=snipwelltest\n";
    QVERIFY(QDir().mkpath(dir_.filePath("no-portals")));
    // The user chose Ctrl+Alt+S in Pref, on another desktop or before this one offered the portal.
    const QString config = QDir::homePath() + "/.config/snipwell";
    QVERIFY(QDir().mkpath(config));
    std::ofstream((config + "/pref.xml").toStdString())
        << "<settings><login>way</login><apikey>KEY</apikey><hotkey>Ctrl+Alt+S</hotkey></settings>";
}

void TestPortal::cleanup()
{
    Stop(app_);
}

void TestPortal::cleanupTestCase()
{
    for (QProcess* p : {&app_, &frontend_, &backend_, &foot_})
        Stop(*p);
}

void TestPortal::Stop(QProcess& process)
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
}

QList<QJsonObject> TestPortal::Calls(const QString& method) const
{
    QList<QJsonObject> calls;
    QFile log(dir_.filePath("backend.log"));
    if (log.open(QIODevice::ReadOnly))
        for (const QByteArray& line : log.readAll().split('\n')) {
            const QJsonObject entry = QJsonDocument::fromJson(line).object();
            if (entry.value("call").toString() == method)
                calls << entry;
        }
    return calls;
}

void TestPortal::StartPortal(Backend backend)
{
    Stop(app_);
    StopFrontend();
    Stop(backend_);
    QFile::remove(dir_.filePath("backend.log"));
    if (backend != Backend::Missing) {
        backend_.setProcessChannelMode(QProcess::ForwardedChannels);
        QStringList args{BinDir() + "/shortcut-backend.py", "serve", dir_.filePath("backend.log")};
        if (backend == Backend::Refuses)
            args << "--refuse";
        backend_.start("/usr/bin/python3", args);
        QVERIFY(backend_.waitForStarted());
        QVERIFY2(WaitFor([&] { return QFile(dir_.filePath("backend.log")).size() > 0; }), "no backend");
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DESKTOP_PORTAL_DIR",
               dir_.filePath(backend == Backend::Missing ? "no-portals" : "portals"));
    env.insert("XDG_CURRENT_DESKTOP", "snipwelltest");
    frontend_.setProcessEnvironment(env);
    StartFrontend();
}

void TestPortal::StartFrontend()
{
    // Its own complaints (no realtime kit, no permission store on this bus) are not ours.
    frontend_.setStandardOutputFile(QProcess::nullDevice());
    frontend_.setStandardErrorFile(dir_.filePath("frontend.log"), QIODevice::Append);
    frontend_.start(kFrontend, {"--replace"});
    QVERIFY(frontend_.waitForStarted());
    QVERIFY2(WaitFor([] { return PortalOnTheBus(); }), "the portal did not come up");
}

void TestPortal::StopFrontend()
{
    Stop(frontend_);
    QVERIFY(WaitFor([] { return !PortalOnTheBus(); }));
}

void TestPortal::StartProgram()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.insert("SNIPWELL_LOOPBACK_API_BASE", QString::fromStdString(server_.BaseAddress()));
    app_.setProcessEnvironment(env);
    log_ = std::make_unique<testsupport::ProgramLog>();
    log_->Attach(app_);
    app_.start(BinDir() + "/snipwell_loopback", {});
    QVERIFY(app_.waitForStarted());
}

bool TestPortal::FocusAnotherClient()
{
    if (foot_.state() == QProcess::NotRunning) {
        foot_.setProcessChannelMode(QProcess::ForwardedChannels);
        foot_.start("foot", {"--app-id", "wayland-peer", "sleep", "600"});
        if (!foot_.waitForStarted())
            return false;
    }
    return WaitFor([] { return Run("swaymsg", {"-t", "get_tree"}).contains("wayland-peer"); });
}

void TestPortal::theDesktopBindsAndPressesTheShortcut()
{
    StartPortal(Backend::Binds);
    StartProgram();
    QVERIFY2(WaitFor([&] { return !Calls("BindShortcuts").isEmpty(); }), "nothing was bound");
    QVERIFY2(log_->WaitFor("bound by the desktop to CTRL+ALT+s", 1), "the program did not hear the answer");

    // The requests' paths follow the portal's token rules: our sender and the tokens we chose.
    const QJsonObject created = Calls("CreateSession").first();
    const QJsonObject options = created.value("options").toObject();
    const QString token = options.value("handle_token").toString();
    const QString sessionToken = options.value("session_handle_token").toString();
    QVERIFY(!token.isEmpty() && !sessionToken.isEmpty() && token != sessionToken);
    QVERIFY2(created.value("handle").toString().startsWith("/org/freedesktop/portal/desktop/request/") &&
                 created.value("handle").toString().endsWith("/" + token),
             qPrintable(created.value("handle").toString()));
    QVERIFY(created.value("session").toString().endsWith("/" + sessionToken));

    // One shortcut, under its lasting id, with words for the desktop's list and the keys from Pref.
    const QJsonObject bind = Calls("BindShortcuts").first();
    QCOMPARE(bind.value("session").toString(), created.value("session").toString());
    const QJsonArray shortcuts = bind.value("shortcuts").toArray();
    QCOMPARE(shortcuts.size(), 1);
    QCOMPARE(shortcuts[0].toArray()[0].toString(), QString("shorten-clipboard"));
    const QJsonObject properties = shortcuts[0].toArray()[1].toObject();
    QCOMPARE(properties.value("description").toString(), QString("Shorten the link on the clipboard"));
    QCOMPARE(properties.value("preferred_trigger").toString(), QString("CTRL+ALT+s"));

    // The user presses the keys in another program: the link on the clipboard is shortened in place.
    QVERIFY2(FocusAnotherClient(), "foot did not start");
    server_.SetAnswer(testsupport::SuccessFor("", "http://bit.ly/portal1"));
    server_.ClearTargets();
    QVERIFY(SetWaylandClipboard("https://example.com/pressed"));
    QVERIFY(Press());
    QVERIFY2(WaitFor([] { return WaylandClipboard() == "http://bit.ly/portal1"; }),
             qPrintable("the clipboard holds " + QString::fromUtf8(WaylandClipboard())));
    QCOMPARE(server_.Targets().size(), std::size_t(1));
}

void TestPortal::aPortalThatRestartsIsBoundAgain()
{
    StartPortal(Backend::Binds);
    StartProgram();
    QVERIFY2(log_->WaitFor("bound by the desktop", 1), "not bound at start");
    // The portal goes (an update, a crash) and comes back: our session went with it.
    StopFrontend();
    QVERIFY2(log_->WaitFor("the desktop portal went away", 1), "the program did not notice");
    StartFrontend();
    QVERIFY2(log_->WaitFor("bound by the desktop", 2), "not bound again");
    QCOMPARE(Calls("CreateSession").size(), 2);
    QVERIFY(Calls("BindShortcuts").last().value("session").toString() !=
            Calls("BindShortcuts").first().value("session").toString());
    QVERIFY(FocusAnotherClient());
    server_.SetAnswer(testsupport::SuccessFor("", "http://bit.ly/portal2"));
    QVERIFY(SetWaylandClipboard("https://example.com/after-restart"));
    QVERIFY(Press());
    QVERIFY(WaitFor([] { return WaylandClipboard() == "http://bit.ly/portal2"; }));
}

void TestPortal::aDesktopThatRefuses()
{
    StartPortal(Backend::Refuses);
    StartProgram();
    QVERIFY2(log_->WaitFor("not bound: the desktop asked, and the shortcut was cancelled", 1),
             "the refusal was not said");
    QVERIFY(Calls("BindShortcuts").isEmpty());
    // It runs on: the window is there and the clipboard is left alone.
    QCOMPARE(app_.state(), QProcess::Running);
}

void TestPortal::aPortalWithoutABackendLeavesTheOldWay()
{
    // A portal whose desktop offers no global shortcuts: what the program said before it knew portals.
    StartPortal(Backend::Missing);
    StartProgram();
    QVERIFY2(log_->WaitFor("global shortcut:", 1), "nothing was said");
    QCOMPARE(log_->Count("bound by the desktop"), 0);
    QCOMPARE(app_.state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(TestPortal)
#include "tst_portal.moc"
