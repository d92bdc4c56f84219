// SPDX-License-Identifier: GPL-3.0-or-later
// The real snipwell binary on a desktop with a window manager and a tray host (desktop-session.sh
// --tray), driven from outside with xdotool and xclip, shortening against a loopback service.
#include "TestFiles.h"
#include "TestServer.h"
#include "TestSupport.h"
#include "engine/History.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <fstream>
#include <optional>

namespace
{

QString Run(const QString& program, const QStringList& args, const QByteArray& input = {})
{
    return QString::fromUtf8(testsupport::Run(program, args, input));
}

struct XWindow {
    QString id;
    QString name;
    QSize size;
    QPoint position; // absolute
    bool viewable = false;
    bool overrideRedirect = false;
};

XWindow Describe(const QString& id)
{
    XWindow w;
    w.id = id;
    const QString info = Run("xwininfo", {"-id", id});
    static const QRegularExpression name(R"re(xwininfo: Window id: \S+ "(.*)")re");
    if (auto m = name.match(info); m.hasMatch())
        w.name = m.captured(1);
    auto number = [&](const QString& label) {
        QRegularExpression re(label + R"(:\s+(-?\d+))");
        auto m = re.match(info);
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    };
    w.size = QSize(number("Width"), number("Height"));
    w.position = QPoint(number("Absolute upper-left X"), number("Absolute upper-left Y"));
    w.viewable = info.contains("Map State: IsViewable");
    w.overrideRedirect = info.contains("Override Redirect State: yes");
    return w;
}

QList<XWindow> SnipwellWindows()
{
    QList<XWindow> windows;
    for (const QString& id :
         Run("xdotool", {"search", "--class", "snipwell"}).split('\n', Qt::SkipEmptyParts))
        windows << Describe(id);
    return windows;
}

// Icons docked in the trayer panel that belong to snipwell.
QList<XWindow> TrayIcons()
{
    QList<XWindow> icons;
    const QStringList lines = Run("xwininfo", {"-root", "-tree"}).split('\n');
    int panelIndent = -1;
    static const QRegularExpression id(R"(^\s*(0x[0-9a-f]+) )");
    for (const QString& line : lines) {
        const int indent = int(line.size() - line.trimmed().size());
        if (line.contains(R"("panel": ("panel" "trayer"))")) {
            panelIndent = indent;
            continue;
        }
        if (panelIndent >= 0 && indent <= panelIndent && id.match(line).hasMatch())
            panelIndent = -1;
        if (panelIndent >= 0 && line.contains(R"(("snipwell" "snipwell"))"))
            icons << Describe(id.match(line).captured(1));
    }
    return icons;
}

std::optional<XWindow> MainWindow()
{
    for (const XWindow& w : SnipwellWindows())
        if (w.name == "Snipwell" && w.size == QSize(601, 33))
            return w;
    return std::nullopt;
}

std::optional<XWindow> HistoryShown()
{
    for (const XWindow& w : SnipwellWindows())
        if (w.viewable && w.name == QString::fromUtf8("History — Snipwell"))
            return w;
    return std::nullopt;
}

bool MainShown()
{
    auto w = MainWindow();
    return w && w->viewable;
}

// Taken off the screen by the program itself: not iconified by the window manager but withdrawn,
// so nothing of it is left on a taskbar.
bool MainWithdrawn()
{
    auto w = MainWindow();
    if (!w || w->viewable)
        return false;
    const QString state = Run("xprop", {"-id", w->id, "WM_STATE"});
    return !state.contains("Iconic") && !state.contains("Normal");
}

// A top-level box of ours that the window manager manages (message boxes), not the icon or a popup.
std::optional<XWindow> MessageBox()
{
    for (const XWindow& w : SnipwellWindows())
        if (w.viewable && !w.overrideRedirect && w.name == "snipwell" && w.size.width() > 60)
            return w;
    return std::nullopt;
}

// Balloon tips and popup menus are override-redirect windows of ours.
QList<XWindow> Popups()
{
    QList<XWindow> popups;
    for (const XWindow& w : SnipwellWindows())
        if (w.viewable && w.overrideRedirect && w.size.width() > 30)
            popups << w;
    return popups;
}

void Click(const QPoint& at, int button = 1, int repeat = 1)
{
    // Clicks closer together than the double-click interval would make one double click.
    QTest::qWait(600);
    Run("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "--repeat",
                    QString::number(repeat), "--delay", "80", QString::number(button)});
}

QPoint Center(const XWindow& w)
{
    return w.position + QPoint(w.size.width() / 2, w.size.height() / 2);
}

// What sni-host.py logged: item registrations and notifications, one JSON object a line.
QList<QJsonObject> SniLog()
{
    QList<QJsonObject> entries;
    QFile log(qEnvironmentVariable("SNIPWELL_TEST_SNI_LOG"));
    if (log.open(QIODevice::ReadOnly))
        for (const QByteArray& line : log.readAll().split('\n'))
            if (!line.isEmpty())
                entries << QJsonDocument::fromJson(line).object();
    return entries;
}

QList<QJsonObject> SniNotifications()
{
    QList<QJsonObject> notes;
    for (const QJsonObject& entry : SniLog())
        if (entry.contains("notify"))
            notes << entry;
    return notes;
}

// The bus name our item registered with the watcher; empty before it has.
QString SniItem()
{
    QString item;
    for (const QJsonObject& entry : SniLog())
        if (entry.contains("register"))
            item = entry.value("register").toString();
    return item;
}

// What a StatusNotifierItem panel does with the item (see sni-host.py).
QString SniPanel(const QStringList& args)
{
    return Run("/usr/bin/python3", QStringList{SNIPWELL_SNI_HOST} + args).trimmed();
}

} // namespace

class TestTray : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void withoutTrayHostMinimiseKeepsTheWindowReachable();
    void noIconAtStartThenMinimiseDocksOne();
    void clickRestoresAndIconStays();
    void minimiseRestoreMinimiseKeepsOneIcon();
    void doubleClickRestoresOnce();
    void menuShortensTheClipboardInPlace();
    void slowServiceLeavesTheProgramWorking();
    void recentLinksInTheTrayMenu();
    void shortenWithAnotherAccount();
    void noCoreDumpHoldsTheKey();
    void nothingToShortenShowsBalloon_data();
    void nothingToShortenShowsBalloon();
    void serviceErrorShowsBoxAndKeepsClipboard();
    void trayHostRestartBringsIconBack();
    void statusNotifierItemHintMenuBalloonAndRestore();
    void oneInstancePerSession();
    void closingTheProgramRemovesTheIcon();
    void clipboardRunAloneMakesNoWindow();

private:
    void Minimise();
    void ChooseShorten();
    bool TrayAtStart() const { return !qEnvironmentVariableIsEmpty("SNIPWELL_TEST_TRAYER_PID"); }
    bool Sni() const { return !qEnvironmentVariableIsEmpty("SNIPWELL_TEST_SNI_LOG"); }
    void StartTrayer();
    bool WaitFor(const std::function<bool()>& condition, int ms = 30000)
    {
        return QTest::qWaitFor(condition, ms);
    }
    // Asks the window manager to minimise until `done` holds. Openbox may drop a request that arrives
    // while it is still settling a freshly mapped window, so the request is repeated a few times.
    bool MinimiseUntil(const QString& id, const std::function<bool()>& done)
    {
        for (int attempt = 0; attempt < 8; ++attempt) {
            Run("xdotool", {"windowminimize", id});
            if (WaitFor(done, 4000))
                return true;
        }
        return false;
    }

    TestServer server_;
    QTemporaryDir dir_;
    QProcess app_;
    // What the program says it has done with a click, a minimise or a balloon.
    testsupport::ProgramLog log_;
    QProcess trayer_;
};

void TestTray::initTestCase()
{
    QVERIFY(server_.IsListening());
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run through desktop-session.sh --tray");
    QVERIFY(dir_.isValid());
    // The program keeps pref.xml beside itself, so it runs from a folder of its own.
    const QString exe = dir_.filePath("snipwell");
    QVERIFY(QFile::copy(QStringLiteral(SNIPWELL_LOOPBACK_BINARY), exe));
    QFile::setPermissions(exe, QFile::ExeOwner | QFile::ReadOwner | QFile::WriteOwner);
    std::ofstream(dir_.filePath("pref.xml").toStdString())
        << "<settings><login>tray</login><apikey>KEY</apikey></settings>";

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No session bus for the XEmbed runs: the icon goes through the X tray protocol that trayer speaks.
    // The SNI run keeps the session's private bus, where sni-host.py is the panel.
    if (!Sni())
        env.remove("DBUS_SESSION_BUS_ADDRESS");
    env.insert("HOME", dir_.path());
    env.insert("XDG_DATA_HOME", dir_.filePath("data"));
    env.insert("SNIPWELL_LOOPBACK_API_BASE", QString::fromStdString(server_.BaseAddress()));
    env.insert("QT_LOGGING_RULES", "snipwell.tray.debug=true");
    app_.setProcessEnvironment(env);
    log_.Attach(app_);
    app_.start(exe, {});
    QVERIFY(app_.waitForStarted());
    QVERIFY2(WaitFor([] { return MainShown(); }), "the main window did not appear");
}

void TestTray::cleanupTestCase()
{
    if (app_.state() != QProcess::NotRunning) {
        app_.kill();
        app_.waitForFinished();
    }
    if (trayer_.state() != QProcess::NotRunning) {
        trayer_.kill();
        trayer_.waitForFinished();
    }
}

void TestTray::init()
{
    const QString name = QTest::currentTestFunction();
    const bool needsNoTray = name == "withoutTrayHostMinimiseKeepsTheWindowReachable";
    const bool runsInBoth =
        name == "closingTheProgramRemovesTheIcon" || name == "clipboardRunAloneMakesNoWindow";
    const bool needsSni = name == "statusNotifierItemHintMenuBalloonAndRestore";
    // Through the socket on the XEmbed desktop (no session bus there), through the bus on the SNI one.
    if (name == "oneInstancePerSession") {
        if (!Sni() && !TrayAtStart())
            QSKIP("for the desktops with a tray host (entries tray and tray_sni)");
        return;
    }
    if (needsSni != Sni() && !runsInBoth)
        QSKIP(Sni() ? "for the XEmbed desktops (entries tray and tray_absent)"
                    : "for the StatusNotifierItem desktop (entry tray_sni)");
    if (!runsInBoth && !Sni() && needsNoTray == TrayAtStart())
        QSKIP(TrayAtStart() ? "for the desktop without a tray host (entry tray_absent)"
                            : "for the desktop with a tray host (entry tray)");
}

void TestTray::StartTrayer()
{
    trayer_.setProcessChannelMode(QProcess::ForwardedChannels);
    trayer_.start(SNIPWELL_START_TRAYER, {});
    QVERIFY(trayer_.waitForStarted());
}

void TestTray::withoutTrayHostMinimiseKeepsTheWindowReachable()
{
    auto w = MainWindow();
    QVERIFY(w);
    // Iconified by the window manager, still on its taskbar: not hidden with nothing to bring it back.
    if (!MinimiseUntil(w->id, [&] { return Run("xprop", {"-id", w->id, "WM_STATE"}).contains("Iconic"); })) {
        // Seen on loaded machines: openbox ignores every iconify request for the window. Whatever the
        // cause, the program did not hide it, which is what this case is about.
        qWarning("%s", qPrintable(Run("xprop", {"-id", w->id})));
        QVERIFY(MainShown());
        QSKIP("the window manager did not iconify the window (its properties are printed above)");
    }
    QVERIFY2(log_.WaitFor("minimised on the taskbar", 1), "the program did not finish minimising");
    QVERIFY(Run("xprop", {"-id", w->id, "WM_STATE"}).contains("Iconic"));
    QVERIFY(TrayIcons().isEmpty());

    // A tray host appears: the icon takes its place there, and works.
    StartTrayer();
    QVERIFY2(WaitFor([] { return TrayIcons().size() == 1; }), "the icon did not appear with the tray host");
    Click(Center(TrayIcons().value(0)));
    QVERIFY(WaitFor([] { return MainShown(); }));
    Minimise();
    Click(Center(TrayIcons().value(0)));
    QVERIFY(WaitFor([] { return MainShown(); }));
}

void TestTray::Minimise()
{
    auto w = MainWindow();
    QVERIFY(w);
    QVERIFY2(MinimiseUntil(w->id, [] { return MainWithdrawn() && TrayIcons().size() == 1; }),
             "not minimised to the tray");
}

void TestTray::ChooseShorten()
{
    const auto icons = TrayIcons();
    QCOMPARE(icons.size(), 1);
    Click(Center(icons[0]), 3);
    QVERIFY2(WaitFor([] { return !Popups().isEmpty(); }), "the tray menu did not open");
    Run("xdotool", {"key", "Down", "Return"});
}

void TestTray::noIconAtStartThenMinimiseDocksOne()
{
    QCOMPARE(TrayIcons().size(), 0);
    Minimise();
}

void TestTray::clickRestoresAndIconStays()
{
    Click(Center(TrayIcons().value(0)));
    QVERIFY2(WaitFor([] { return MainShown(); }), "a click on the icon did not restore the window");
    QCOMPARE(TrayIcons().size(), 1);
    // A click while the window is shown changes nothing.
    const int handled = log_.Count("handled; window");
    Click(Center(TrayIcons().value(0)));
    QVERIFY2(log_.WaitFor("handled; window", handled + 1), "the click was not answered");
    QVERIFY(MainShown());
    QCOMPARE(TrayIcons().size(), 1);
}

void TestTray::minimiseRestoreMinimiseKeepsOneIcon()
{
    for (int i = 0; i < 2; ++i) {
        Minimise();
        Click(Center(TrayIcons().value(0)));
        QVERIFY(WaitFor([] { return MainShown(); }));
    }
    Minimise();
    QCOMPARE(TrayIcons().size(), 1);
}

void TestTray::doubleClickRestoresOnce()
{
    QVERIFY(!MainShown());
    const int handled = log_.Count("handled; window");
    Click(Center(TrayIcons().value(0)), 1, 2);
    QVERIFY(WaitFor([] { return MainShown(); }));
    // Both clicks answered: the second must not have hidden the window again or opened anything.
    QVERIFY2(log_.WaitFor("handled; window", handled + 2), "the double click was not answered");
    QVERIFY(MainShown());
    QVERIFY(Popups().isEmpty());
    QVERIFY(!MessageBox());
    Minimise();
}

void TestTray::menuShortensTheClipboardInPlace()
{
    QVERIFY(!MainShown());
    server_.SetBody(SuccessAnswer("http://bit.ly/tray1"));
    server_.ClearTargets();
    testsupport::SetXClipboard("  https://example.com/a b\n");
    ChooseShorten();
    QVERIFY2(WaitFor([] { return testsupport::XClipboard() == "http://bit.ly/tray1"; }),
             testsupport::XClipboard().constData());
    QCOMPARE(server_.Targets().size(), 1u);
    QCOMPARE(server_.LastTarget(),
             std::string(
                 "/v3/shorten?login=tray&apiKey=KEY&longUrl=https%3A%2F%2Fexample%2Ecom%2Fa+b&format=xml"));
    // Only the text is offered now, and the window stayed hidden.
    const QString targets = QString::fromUtf8(testsupport::XClipboard("TARGETS"));
    QVERIFY2(!targets.contains("image/"), qPrintable(targets));
    QVERIFY(!MainShown());
}

void TestTray::slowServiceLeavesTheProgramWorking()
{
    QVERIFY(!MainShown());
    TestServer::Answer slow;
    slow.body = SuccessAnswer("http://bit.ly/slow");
    slow.delay = std::chrono::milliseconds(8000);
    server_.SetAnswer(slow);
    server_.ClearTargets();
    testsupport::SetXClipboard("https://example.com/slow");
    ChooseShorten();
    QVERIFY2(WaitFor([this] { return server_.RequestCount() == 1; }, 10000), "no request went out");
    // While the service takes its time the program still answers: the menu opens (its item waits,
    // disabled; the keys would pass it by for the recent links below it, so nothing is chosen here),
    // and a click on the icon brings the window back, all before the answer.
    Click(Center(TrayIcons().value(0)), 3);
    QVERIFY2(WaitFor([] { return !Popups().isEmpty(); }), "the tray menu did not open during the request");
    Run("xdotool", {"key", "Escape"});
    QVERIFY(WaitFor([] { return Popups().isEmpty(); }, 5000));
    Click(Center(TrayIcons().value(0)));
    QVERIFY2(WaitFor([] { return MainShown(); }, 6000), "the window did not come back during the request");
    QCOMPARE(testsupport::XClipboard(), QByteArray("https://example.com/slow"));
    QVERIFY2(WaitFor([] { return testsupport::XClipboard() == "http://bit.ly/slow"; }),
             testsupport::XClipboard().constData());
    QCOMPARE(server_.RequestCount(), 1u);
    Minimise();
}

void TestTray::recentLinksInTheTrayMenu()
{
    // The links made so far are in the history beside the program's pref.xml, newest first.
    QVERIFY(!MainShown());
    const auto recent = engine::History(dir_.filePath("history.sqlite").toStdString()).Search("", 5);
    QVERIFY(recent.size() >= 2);
    testsupport::SetXClipboard("something else");
    const auto icons = TrayIcons();
    QCOMPARE(icons.size(), 1);
    Click(Center(icons[0]), 3);
    QVERIFY2(WaitFor([] { return !Popups().isEmpty(); }), "the tray menu did not open");
    // "Shorten" and "Expand" first, then past the separator the newest link.
    Run("xdotool", {"key", "Down", "Down", "Down", "Return"});
    QVERIFY2(
        WaitFor([&] { return testsupport::XClipboard() == QByteArray::fromStdString(recent[0].shortLink); }),
        testsupport::XClipboard().constData());
    QVERIFY(!MainShown());

    // "History…", under the links' separator (after it "Show", "Preferences…" and, last, "Quit"),
    // opens the history window; Escape closes it again.
    Click(Center(icons[0]), 3);
    QVERIFY2(WaitFor([] { return !Popups().isEmpty(); }), "the tray menu did not open");
    Run("xdotool", {"key", "Up", "Up", "Up", "Up", "Up", "Return"});
    QVERIFY2(WaitFor([] { return HistoryShown().has_value(); }), "no history window");
    QVERIFY(!MainShown());
    Run("xdotool", {"windowactivate", "--sync", HistoryShown()->id});
    Run("xdotool", {"key", "Escape"});
    QVERIFY2(WaitFor([] { return !HistoryShown(); }), "the history window stayed");
}

void TestTray::shortenWithAnotherAccount()
{
    // An account added from the command line while the window runs is in the tray's menu at once.
    QVERIFY(!MainShown());
    TestServer work;
    TestServer::Answer made;
    made.body = R"({"shortUrl":"https://w.example/tray"})";
    made.contentType = "application/json";
    work.SetAnswer(made);
    QProcess cli;
    cli.setProcessEnvironment(app_.processEnvironment());
    cli.start(dir_.filePath("snipwell"), {"account", "add", "Work", "--service", "shlink", "--server",
                                          QString::fromStdString(work.BaseAddress()), "--key-stdin"});
    cli.write("WORK-KEY\n");
    cli.closeWriteChannel();
    QVERIFY(cli.waitForFinished(30000));
    QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
    server_.ClearTargets();
    testsupport::SetXClipboard("https://example.com/work");
    Click(Center(TrayIcons().value(0)), 3);
    QVERIFY2(WaitFor([] { return !Popups().isEmpty(); }), "the tray menu did not open");
    // "Shorten", then "Shorten with", whose list holds the default account first, then Work.
    Run("xdotool", {"key", "Down", "Down", "Right", "Down", "Return"});
    QVERIFY2(WaitFor([] { return testsupport::XClipboard() == "https://w.example/tray"; }),
             testsupport::XClipboard().constData());
    QCOMPARE(work.RequestCount(), 1u);
    QCOMPARE(work.Requests()[0].Header("X-Api-Key"), std::string("WORK-KEY"));
    QCOMPARE(server_.RequestCount(), 0u);
    cli.start(dir_.filePath("snipwell"), {"account", "remove", "Work"});
    QVERIFY(cli.waitForFinished(30000));
    QCOMPARE(cli.exitCode(), 0);
}

void TestTray::noCoreDumpHoldsTheKey()
{
    // The key is in the process's memory in the clear while it works.
    QFile limits(QString("/proc/%1/limits").arg(app_.processId()));
    QVERIFY(limits.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(limits.readAll());
    const QRegularExpression core("Max core file size\\s+(\\S+)\\s+(\\S+)");
    const auto match = core.match(text);
    QVERIFY2(match.hasMatch(), qPrintable(text));
    QCOMPARE(match.captured(1), QString("0"));
    QCOMPARE(match.captured(2), QString("0"));
}

void TestTray::nothingToShortenShowsBalloon_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("target");
    QTest::newRow("blanks") << QByteArray("   ") << "UTF8_STRING";
    QTest::newRow("line break") << QByteArray("\n") << "UTF8_STRING";
    const QByteArray png = PngBytes();
    QTest::newRow("picture") << png << "image/png";
}

void TestTray::nothingToShortenShowsBalloon()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, target);
    server_.ClearTargets();
    testsupport::SetXClipboard(data, target);
    // Twice: the second balloon replaces the first.
    for (int i = 0; i < 2; ++i) {
        const int shown = log_.Count("balloon shown");
        ChooseShorten();
        QVERIFY2(log_.WaitFor("balloon shown", shown + 1), "no balloon");
        QVERIFY2(WaitFor([] { return Popups().size() == 1; }), "not one balloon on screen");
    }
    QCOMPARE(server_.Targets().size(), 0u);
    QCOMPARE(testsupport::XClipboard(target), data);
    QVERIFY(!MainShown());
    // Clicking the balloon dismisses it.
    Click(Center(Popups().value(0)));
    QVERIFY(WaitFor([] { return Popups().isEmpty(); }));
}

void TestTray::serviceErrorShowsBoxAndKeepsClipboard()
{
    server_.SetBody(ServiceAnswer("500", "INVALID_URI", "<data/>"));
    server_.ClearTargets();
    testsupport::SetXClipboard("https://example.com/refused");
    ChooseShorten();
    QVERIFY2(WaitFor([] { return MessageBox().has_value(); }), "no message box");
    QCOMPARE(server_.Targets().size(), 1u);
    Run("xdotool", {"windowactivate", "--sync", MessageBox()->id});
    Run("xdotool", {"key", "Return"});
    QVERIFY(WaitFor([] { return !MessageBox(); }));
    QCOMPARE(testsupport::XClipboard(), QByteArray("https://example.com/refused"));
    QVERIFY(Popups().isEmpty());
}

void TestTray::trayHostRestartBringsIconBack()
{
    const qint64 pid = qEnvironmentVariable("SNIPWELL_TEST_TRAYER_PID").toLongLong();
    QVERIFY(pid > 0);
    QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
    QVERIFY(WaitFor([] { return TrayIcons().isEmpty(); }));
    StartTrayer();
    if (!WaitFor([] { return TrayIcons().size() == 1; }))
        qWarning("%s", qPrintable(Run("xwininfo", {"-root", "-tree"})));
    // Losing the tray host was no reason to end: the icon that comes back is the same program's.
    QCOMPARE(app_.state(), QProcess::Running);
    QVERIFY2(TrayIcons().size() == 1, "the icon did not come back");
    Click(Center(TrayIcons().value(0)));
    QVERIFY(WaitFor([] { return MainShown(); }));
}

void TestTray::statusNotifierItemHintMenuBalloonAndRestore()
{
    // KDE, and GNOME with the AppIndicator extension: Qt exports the icon as a StatusNotifierItem, its
    // menu over com.canonical.dbusmenu and balloons as desktop notifications.
    auto w = MainWindow();
    QVERIFY(w);
    QVERIFY2(MinimiseUntil(w->id, [] { return MainWithdrawn() && !SniItem().isEmpty(); }),
             "not minimised to the StatusNotifierItem tray");
    const QString item = SniItem();

    const QJsonObject tip = QJsonDocument::fromJson(SniPanel({"tooltip", item}).toUtf8()).object();
    QCOMPARE(tip.value("title").toString() + tip.value("description").toString(),
             QString::fromUtf8("Shorten your links!"));
    const QJsonArray menu = QJsonDocument::fromJson(SniPanel({"menu", item}).toUtf8()).array();
    QStringList labels;
    for (const QJsonValue& entry : menu)
        labels << entry.toObject().value("label").toString();
    QCOMPARE(labels,
             QString::fromUtf8("Shorten|Expand|History…|Shorten many…|Show|Preferences…|Quit").split('|'));

    // Nothing to shorten: the balloon, as a notification.
    server_.ClearTargets();
    testsupport::SetXClipboard("   ");
    SniPanel({"click", item, QString::fromUtf8("Shorten")});
    QVERIFY2(WaitFor([] { return !SniNotifications().isEmpty(); }), "no notification");
    const QJsonObject note = SniNotifications().last();
    QCOMPARE(note.value("summary").toString(), QString::fromUtf8("Error"));
    QCOMPARE(note.value("body").toString(), QString::fromUtf8("No link given"));
    QCOMPARE(note.value("app_icon").toString(), QString("dialog-error"));
    QCOMPARE(note.value("expire_timeout").toInt(), 10000);
    QCOMPARE(server_.Targets().size(), 0u);

    // A link on the clipboard: shortened in place.
    server_.SetBody(SuccessAnswer("http://bit.ly/sni1"));
    testsupport::SetXClipboard("https://example.com/sni");
    SniPanel({"click", item, QString::fromUtf8("Shorten")});
    QVERIFY2(WaitFor([] { return testsupport::XClipboard() == "http://bit.ly/sni1"; }),
             testsupport::XClipboard().constData());
    QCOMPARE(server_.Targets().size(), 1u);
    QVERIFY(!MainShown());

    // While a request is under way the panel shows the item disabled; it comes back with the answer.
    TestServer::Answer slow;
    slow.body = SuccessAnswer("http://bit.ly/sni2");
    slow.delay = std::chrono::milliseconds(10000);
    server_.SetAnswer(slow);
    testsupport::SetXClipboard("https://example.com/sni2");
    SniPanel({"click", item, QString::fromUtf8("Shorten")});
    QVERIFY(WaitFor([this] { return server_.RequestCount() == 2; }, 10000));
    auto enabled = [&item] {
        return QJsonDocument::fromJson(SniPanel({"menu", item}).toUtf8())
            .array()[0]
            .toObject()
            .value("enabled")
            .toBool();
    };
    QVERIFY2(WaitFor([&] { return !enabled(); }, 8000), "the item stayed enabled during the request");
    QVERIFY(WaitFor([] { return testsupport::XClipboard() == "http://bit.ly/sni2"; }));
    QVERIFY(WaitFor(enabled, 10000));

    // A left click on the item arrives as Activate and restores the window.
    SniPanel({"activate", item});
    QVERIFY2(WaitFor([] { return MainShown(); }), "Activate did not restore the window");
}

void TestTray::oneInstancePerSession()
{
    const QString exe = dir_.filePath("snipwell");
    auto icons = [this] {
        return Sni() ? int(SniPanel({"items"}).split('\n', Qt::SkipEmptyParts).size())
                     : int(TrayIcons().size());
    };
    auto minimise = [&] {
        auto w = MainWindow();
        QVERIFY(w);
        QVERIFY2(MinimiseUntil(w->id, [&] { return MainWithdrawn() && icons() == 1; }),
                 "not minimised to the tray");
    };
    auto startAgain = [&](const QStringList& args) {
        QProcess second;
        second.setProcessEnvironment(app_.processEnvironment());
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.setWorkingDirectory(dir_.path());
        second.start(exe, args);
        const bool ended = second.waitForFinished(30000);
        return ended && second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
    };

    // A second start brings the first one's window back from the tray, and ends.
    QVERIFY(MainShown());
    minimise();
    QCOMPARE(startAgain({}), 0);
    QVERIFY2(WaitFor([] { return MainShown(); }), "the running window did not come back");
    QCOMPARE(icons(), 1);
    QCOMPARE(app_.state(), QProcess::Running);
    QVERIFY(!MessageBox());

    // `snipwell shorten-clipboard` from a terminal (or the desktop's own shortcut) reaches the running one.
    server_.SetBody(SuccessAnswer("http://bit.ly/instance"));
    server_.ClearTargets();
    testsupport::SetXClipboard("https://example.com/through-the-instance");
    QCOMPARE(startAgain({"shorten-clipboard"}), 0);
    QVERIFY2(WaitFor([] { return testsupport::XClipboard() == "http://bit.ly/instance"; }),
             testsupport::XClipboard().constData());
    QCOMPARE(server_.Targets().size(), 1u);

    // `snipwell history` opens the running one's history window, and ends.
    QCOMPARE(startAgain({"history"}), 0);
    QVERIFY2(WaitFor([] { return HistoryShown().has_value(); }), "no history window in the running instance");
    QCOMPARE(app_.state(), QProcess::Running);

    // `snipwell bulk FILE`, the file named from the caller's folder, opens the running one's "Shorten
    // many" window with the list; its Alt+A shortens every link there.
    std::ofstream(dir_.filePath("list.txt").toStdString())
        << "https://example.com/bulk-1\nhttps://example.com/bulk-2\n";
    server_.SetBody(SuccessAnswer("http://bit.ly/bulk"));
    server_.ClearTargets();
    QCOMPARE(startAgain({"bulk", "no-such-list.txt"}), 2);
    QCOMPARE(startAgain({"bulk", "list.txt"}), 0);
    std::optional<XWindow> bulk;
    QVERIFY2(WaitFor([&bulk] {
                 for (const XWindow& w : SnipwellWindows())
                     if (w.viewable && w.name == QString::fromUtf8("Shorten many — Snipwell"))
                         bulk = w;
                 return bulk.has_value();
             }),
             "no bulk window in the running instance");
    // Pressed again until the window took it: a key before the window has the focus goes elsewhere, and
    // once the run began the button is off.
    QVERIFY2(WaitFor([this, &bulk] {
                 if (server_.Targets().empty()) {
                     Run("xdotool", {"windowactivate", "--sync", bulk->id});
                     Run("xdotool", {"key", "alt+a"});
                 }
                 return server_.Targets().size() == 2;
             }),
             qPrintable(QString::number(server_.Targets().size())));
    QVERIFY2(server_.Targets()[1].find("bulk%2D2") != std::string::npos, server_.Targets()[1].c_str());

    // A double-clicked definition (the file manager runs `snipwell FILE.sxcu`) is imported by the
    // running one, into its Pref, which opens for the user to confirm.
    const QString definition = dir_.filePath("double-clicked.sxcu");
    {
        std::ofstream out(definition.toStdString());
        out << R"j({"Version":"16.0.0","Name":"Clicked","DestinationType":"URLShortener","RequestMethod":"GET",)j"
            << R"j("RequestURL":"https://clicked.example/api","Parameters":{"url":"{input}"},"Body":"None"})j";
    }
    QCOMPARE(startAgain({definition}), 0);
    QVERIFY2(WaitFor([this] { return QFile::exists(dir_.filePath("services/Clicked.sxcu")); }),
             "the running instance did not import the file");
    QVERIFY2(WaitFor([] {
                 for (const XWindow& w : SnipwellWindows())
                     if (w.viewable && w.name == QString::fromUtf8("Preferences"))
                         return true;
                 return false;
             }),
             "Pref did not open");

    // Killed, the instance leaves nothing that blocks the next start.
    app_.kill();
    QVERIFY(app_.waitForFinished(10000));
    QVERIFY(WaitFor([] { return !MainShown(); }));
    app_.start(exe, {});
    QVERIFY(app_.waitForStarted());
    QVERIFY2(WaitFor([] { return MainShown(); }), "the next start showed no window");
    minimise();
    QCOMPARE(startAgain({}), 0);
    QVERIFY2(WaitFor([] { return MainShown(); }), "the new instance did not answer");
    QCOMPARE(icons(), 1);
}

void TestTray::closingTheProgramRemovesTheIcon()
{
    QVERIFY(MainShown());
    const bool trayHost = !Sni() && (TrayAtStart() || trayer_.state() == QProcess::Running);
    if (trayHost)
        QCOMPARE(TrayIcons().size(), 1);
    QVERIFY(!MessageBox());
    // Closed in the middle of a request to a service that takes its time: the program ends at once,
    // cleanly, and no box comes up for the request it dropped.
    TestServer::Answer slow;
    slow.body = SuccessAnswer("http://bit.ly/never");
    slow.delay = std::chrono::milliseconds(20000);
    server_.SetAnswer(slow);
    server_.ClearTargets();
    const auto w = MainWindow();
    Click(w->position + QPoint(368 + 24, 8 + 10)); // "Short it!"
    QVERIFY2(WaitFor([this] { return server_.RequestCount() == 1; }, 10000), "no request went out");
    Run("xdotool", {"windowactivate", "--sync", w->id});
    Run("xdotool", {"key", "alt+F4"});
    QVERIFY2(app_.waitForFinished(10000), "the program did not end");
    QVERIFY(!MessageBox());
    if (Sni()) {
        QCOMPARE(app_.exitCode(), 0);
        return;
    }
    QCOMPARE(app_.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app_.exitCode(), 0);
    QVERIFY(WaitFor([] { return TrayIcons().isEmpty(); }));
}

void TestTray::clipboardRunAloneMakesNoWindow()
{
    // With no Snipwell running, `snipwell shorten-clipboard` (a desktop's own shortcut) does the work
    // itself, shows nothing on the way, and ends once the answer is in.
    if (app_.state() != QProcess::NotRunning) {
        app_.kill();
        QVERIFY(app_.waitForFinished(10000));
    }
    QVERIFY(WaitFor([] { return SnipwellWindows().isEmpty(); }));
    TestServer::Answer slow;
    slow.body = SuccessAnswer("http://bit.ly/alone");
    slow.delay = std::chrono::milliseconds(1500);
    server_.SetAnswer(slow);
    server_.ClearTargets();
    testsupport::SetXClipboard("https://example.com/alone1");
    QProcess alone;
    alone.setProcessEnvironment(app_.processEnvironment());
    alone.setProcessChannelMode(QProcess::ForwardedChannels);
    alone.start(dir_.filePath("snipwell"), {"shorten-clipboard"});
    QVERIFY(alone.waitForStarted());
    // Mapped windows only: Qt keeps an unmapped one of its own for the clipboard.
    QString windowSeen;
    QElapsedTimer waited;
    waited.start();
    while (!alone.waitForFinished(200) && waited.elapsed() < 30000)
        for (const XWindow& w : SnipwellWindows())
            if (w.viewable)
                windowSeen = w.name;
    QCOMPARE(alone.state(), QProcess::NotRunning);
    QCOMPARE(alone.exitStatus(), QProcess::NormalExit);
    QCOMPARE(alone.exitCode(), 0);
    QVERIFY2(windowSeen.isEmpty(), qPrintable("the run showed a window: " + windowSeen));
    QCOMPARE(server_.Targets().size(), 1u);
    QVERIFY2(server_.Targets().front().find("alone1") != std::string::npos,
             server_.Targets().front().c_str());
}

QTEST_GUILESS_MAIN(TestTray)
#include "tst_tray.moc"
