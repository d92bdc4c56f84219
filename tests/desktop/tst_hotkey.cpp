// SPDX-License-Identifier: GPL-3.0-or-later
// The global shortcut on a real X desktop (Xvfb, openbox, trayer): pressed with xdotool while another
// program has the focus, it shortens the link on the X clipboard as the tray's "Shorten" does. A
// shortcut another program holds is reported and the program goes on; a change in Pref releases the
// old keys at once.
//   tst_hotkey                 the tests
//   tst_hotkey --hold <keys>   another copy of Snipwell that holds <keys> until it is stopped
//   tst_hotkey --hold <keys> foreign   the same, as a program that is not Snipwell
#include "BellListener.h"
#include "TestFiles.h"
#include "TestServer.h"
#include "TestSupport.h"
#include "app/untOptions.h"
#include "desktop/GlobalShortcut.h"
#include "engine/History.h"
#include "toolkit/Dialogs.h"

#include <QKeySequenceEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <csignal>
#include <fstream>
#include <iostream>

class TestHotkey : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pressedInAnotherProgramShortensTheClipboard();
    void heldByAnotherProgramIsReportedAndTheProgramGoesOn();
    void heldByAnotherCopyIsNotBlamedOnAnotherProgram();
    void aMarkerLeftByAKilledCopyBlamesNobody();
    void aNewUsersFirstShortcutAndTrayMenu();
    void endedBySignalsAsByClose_data();
    void endedBySignalsAsByClose();
    void keysWithoutAModifierAreNeverGrabbed_data();
    void keysWithoutAModifierAreNeverGrabbed();
    void prefRefusesABareKeyAndBackspaceClears();
    void blankClipboardBeforeTheFirstMinimiseIsHeard();
    void changedInPrefTakesEffectAtOnce();
    void copiedMeanwhileIsNeverOverwritten();

private:
    std::unique_ptr<app::TfrmMain> Window(const std::string& hotkey);
    void FocusAnotherProgram();

    TestServer server_;
    QTemporaryDir dir_;
    QProcess other_;
    testsupport::BoxRecorder boxes_;
};

void TestHotkey::initTestCase()
{
    QVERIFY2(desktop::GlobalShortcut::Available(), "run through desktop-session.sh --tray");
}

void TestHotkey::init()
{
    boxes_.clear();
    server_.ClearTargets();
    server_.SetBody(SuccessAnswer("http://bit.ly/key"));
}

void TestHotkey::cleanup()
{
    if (other_.state() != QProcess::NotRunning) {
        other_.kill();
        other_.waitForFinished();
    }
}

std::unique_ptr<app::TfrmMain> TestHotkey::Window(const std::string& hotkey)
{
    std::ofstream(dir_.filePath("pref.xml").toStdString())
        << "<settings><login>me</login><apikey>K</apikey><hotkey>" << hotkey << "</hotkey></settings>";
    return testsupport::MakeWindow(dir_.path(), server_.BaseAddress());
}

// Another program's window takes the keyboard focus, as a browser would.
void TestHotkey::FocusAnotherProgram()
{
    other_.start("xmessage", {"-name", "snipwell-other", "another program"});
    QVERIFY(other_.waitForStarted());
    QProcess search;
    search.start("xdotool", {"search", "--sync", "--onlyvisible", "--classname", "snipwell-other"});
    QVERIFY(search.waitForFinished(20000));
    const QString id = QString::fromUtf8(search.readAllStandardOutput()).section('\n', 0, 0);
    QVERIFY(!id.isEmpty());
    testsupport::Xdotool({"windowactivate", "--sync", id});
}

void TestHotkey::pressedInAnotherProgramShortensTheClipboard()
{
    auto window = Window("Ctrl+Alt+S");
    QVERIFY(boxes_.empty());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get(), 30000));
    FocusAnotherProgram();
    QTRY_VERIFY(!window->isActiveWindow());

    testsupport::SetXClipboard("  https://example.com/from-the-browser \n");
    testsupport::Xdotool({"key", "--clearmodifiers", "ctrl+alt+s"});
    QVERIFY2(QTest::qWaitFor([] { return testsupport::XClipboard() == "http://bit.ly/key"; }, 20000),
             testsupport::XClipboard().constData());
    QCOMPARE(server_.Targets().size(), 1u);
    QVERIFY(server_.LastTarget().find("longUrl=https%3A%2F%2Fexample%2Ecom%2Ffrom%2Dthe%2Dbrowser&") !=
            std::string::npos);
    // NumLock on makes no difference.
    testsupport::Xdotool({"key", "Num_Lock"});
    testsupport::SetXClipboard("https://example.com/numlock");
    testsupport::Xdotool({"key", "--clearmodifiers", "ctrl+alt+s"});
    QVERIFY(QTest::qWaitFor([this] { return server_.Targets().size() == 2; }, 20000));
    testsupport::Xdotool({"key", "Num_Lock"});
    QTRY_COMPARE_WITH_TIMEOUT(testsupport::XClipboard(), QByteArray("http://bit.ly/key"), 20000);

    // Minimised to the tray, with blanks on the clipboard: the balloon says so, and nothing is sent.
    for (int attempt = 0; attempt < 8 && window->isVisible(); ++attempt) {
        window->WMSysCommand(app::TfrmMain::SC_MINIMIZE);
        (void)QTest::qWaitFor([&] { return !window->isVisible(); }, 4000);
    }
    QVERIFY(!window->isVisible());
    testsupport::SetXClipboard("   ");
    testsupport::Xdotool({"key", "--clearmodifiers", "ctrl+alt+s"});
    QVERIFY2(QTest::qWaitFor([] { return testsupport::ShownWidget("QBalloonTip"); }, 20000), "no balloon");
    QCOMPARE(server_.Targets().size(), 2u);
    QVERIFY(boxes_.empty());
}

void TestHotkey::heldByAnotherProgramIsReportedAndTheProgramGoesOn()
{
    other_.setProcessChannelMode(QProcess::SeparateChannels);
    other_.start(QCoreApplication::applicationFilePath(), {"--hold", "Ctrl+Alt+G", "foreign"});
    QVERIFY(other_.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return other_.readAllStandardOutput().contains("held"); }, 20000));

    auto window = Window("Ctrl+Alt+G");
    QCOMPARE(boxes_.size(), 1u);
    QVERIFY2(boxes_[0].find("Ctrl+Alt+G") != std::string::npos &&
                 boxes_[0].find("taken by another program") != std::string::npos,
             boxes_[0].c_str());
    // Still a working program.
    testsupport::SetXClipboard("https://example.com/still");
    window->N1Click();
    QVERIFY(QTest::qWaitFor([] { return testsupport::XClipboard() == "http://bit.ly/key"; }, 20000));
}

void TestHotkey::heldByAnotherCopyIsNotBlamedOnAnotherProgram()
{
    other_.setProcessChannelMode(QProcess::SeparateChannels);
    other_.start(QCoreApplication::applicationFilePath(), {"--hold", "Ctrl+Alt+H"});
    QVERIFY(other_.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return other_.readAllStandardOutput().contains("held"); }, 20000));
    auto window = Window("Ctrl+Alt+H");
    QCOMPARE(boxes_.size(), 1u);
    QVERIFY2(boxes_[0].find("another copy of Snipwell") != std::string::npos, boxes_[0].c_str());
    QVERIFY2(boxes_[0].find("another program") == std::string::npos, boxes_[0].c_str());
}

void TestHotkey::aNewUsersFirstShortcutAndTrayMenu()
{
    // A user with no ~/.config yet: pref.xml and the history go to a folder that is not there.
    const QString config = dir_.filePath("fresh-home/.config/snipwell");
    auto env = testsupport::Environment(config, server_.BaseAddress());
    auto window = std::make_unique<app::TfrmMain>(env);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get(), 30000));
    // The shortcut, as Pref sets it at once.
    QString error;
    desktop::GlobalShortcut shortcut;
    connect(&shortcut, &desktop::GlobalShortcut::activated, window.get(), [&] { window->N1Click(); });
    QVERIFY2(shortcut.Set(QKeySequence("Ctrl+Alt+N"), &error), qPrintable(error));
    FocusAnotherProgram();
    testsupport::SetXClipboard("https://example.com/first-minute");
    testsupport::Xdotool({"key", "--clearmodifiers", "ctrl+alt+n"});
    QVERIFY2(QTest::qWaitFor([] { return testsupport::XClipboard() == "http://bit.ly/key"; }, 20000),
             testsupport::XClipboard().constData());
    // The tray menu's "Shorten" is the same path: the clipboard gets the link, no box stands before it.
    server_.SetBody(SuccessAnswer("http://bit.ly/tray"));
    testsupport::SetXClipboard("https://example.com/from-the-tray");
    window->N1->trigger();
    QVERIFY2(QTest::qWaitFor([] { return testsupport::XClipboard() == "http://bit.ly/tray"; }, 20000),
             testsupport::XClipboard().constData());
    QVERIFY2(boxes_.empty(), boxes_.empty() ? "" : boxes_[0].c_str());
    QCOMPARE(engine::History((config + "/history.sqlite").toStdString()).Search("").size(), 2u);
    // Whatever else the clipboard holds stays on the machine.
    testsupport::SetXClipboard("hello world, meeting at 5");
    window->N1->trigger();
    // Decided at once: nothing is under way that could reach the server later.
    QVERIFY(!window->Shortening());
    QCOMPARE(server_.Targets().size(), 2u);
    QCOMPARE(testsupport::XClipboard(), QByteArray("hello world, meeting at 5"));
}

void TestHotkey::aMarkerLeftByAKilledCopyBlamesNobody()
{
    // A copy that held the keys is killed (no chance to clean up): its marker stays on the root window.
    QProcess killed;
    killed.start(QCoreApplication::applicationFilePath(), {"--hold", "Ctrl+Alt+J"});
    QVERIFY(killed.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return killed.readAllStandardOutput().contains("held"); }, 20000));
    const QString stale =
        QString::fromUtf8(testsupport::Run("xprop", {"-root", "-notype", "_SNIPWELL_GLOBAL_SHORTCUT"}));
    QVERIFY2(stale.contains("Ctrl+Alt+J"), qPrintable(stale));
    killed.kill();
    killed.waitForFinished();
    // Another copy starts meanwhile, on the X server's client slot (and window ids) the killed one had.
    QProcess meanwhile;
    meanwhile.start(QCoreApplication::applicationFilePath(), {"--hold", "Ctrl+Alt+L"});
    QVERIFY(meanwhile.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return meanwhile.readAllStandardOutput().contains("held"); }, 20000));
    // Later another program, which says nothing of itself, holds the same keys.
    other_.setProcessChannelMode(QProcess::SeparateChannels);
    other_.start(QCoreApplication::applicationFilePath(), {"--hold", "Ctrl+Alt+J", "foreign"});
    QVERIFY(other_.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return other_.readAllStandardOutput().contains("held"); }, 20000));
    const QString value = stale.section('"', 1, 1);
    testsupport::Run("xprop", {"-root", "-f", "_SNIPWELL_GLOBAL_SHORTCUT", "8s", "-set",
                               "_SNIPWELL_GLOBAL_SHORTCUT", value});
    auto window = Window("Ctrl+Alt+J");
    QCOMPARE(boxes_.size(), 1u);
    QVERIFY2(boxes_[0].find("another program") != std::string::npos, boxes_[0].c_str());
    testsupport::Run("xprop", {"-root", "-remove", "_SNIPWELL_GLOBAL_SHORTCUT"});
    meanwhile.kill();
    meanwhile.waitForFinished();
}

void TestHotkey::endedBySignalsAsByClose_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("boxAtStart"); // another copy holds the keys: a box says so as it starts
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGINT") << int(SIGINT) << false;
    QTest::newRow("SIGHUP") << int(SIGHUP) << false;
    QTest::newRow("SIGTERM with a box on screen") << int(SIGTERM) << true;
    QTest::newRow("SIGHUP with a box on screen") << int(SIGHUP) << true;
}

void TestHotkey::endedBySignalsAsByClose()
{
    // The real program with a shortcut, ended as a logout or `kill` ends it.
    QFETCH(int, signal);
    QFETCH(bool, boxAtStart);
    QTemporaryDir folder;
    QVERIFY(QFile::copy(QStringLiteral(SNIPWELL_LOOPBACK_BINARY), folder.filePath("snipwell")));
    QFile::setPermissions(folder.filePath("snipwell"), QFile::ExeOwner | QFile::ReadOwner);
    std::ofstream(folder.filePath("pref.xml").toStdString())
        << "<settings><login>a</login><apikey>k</apikey><hotkey>Ctrl+Alt+K</hotkey></settings>";
    // A marker another row's helper left (it was killed) would look like the program's own.
    testsupport::Run("xprop", {"-root", "-remove", "_SNIPWELL_GLOBAL_SHORTCUT"});
    QProcess holder;
    if (boxAtStart) {
        holder.start(QCoreApplication::applicationFilePath(), {"--hold", "Ctrl+Alt+K"});
        QVERIFY(holder.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return holder.readAllStandardOutput().contains("held"); }, 20000));
    }
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", folder.path());
    env.insert("XDG_DATA_HOME", folder.filePath("data"));
    program.setProcessEnvironment(env);
    program.start(folder.filePath("snipwell"), {});
    QVERIFY(program.waitForStarted());
    const auto marker = [] {
        return QString::fromUtf8(
            testsupport::Run("xprop", {"-root", "-notype", "_SNIPWELL_GLOBAL_SHORTCUT"}));
    };
    if (boxAtStart) {
        // The box is the program's only window while it starts.
        const QString pid = QString::number(program.processId());
        QVERIFY(QTest::qWaitFor(
            [&] {
                return !testsupport::Run("xdotool", {"search", "--onlyvisible", "--pid", pid}).isEmpty();
            },
            20000));
        QCOMPARE(::kill(pid_t(program.processId()), signal), 0);
        QVERIFY2(program.waitForFinished(20000), "the program did not end");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        holder.kill();
        holder.waitForFinished();
        testsupport::Run("xprop", {"-root", "-remove", "_SNIPWELL_GLOBAL_SHORTCUT"});
        return;
    }
    QVERIFY2(QTest::qWaitFor([&] { return marker().contains("Ctrl+Alt+K"); }, 20000), qPrintable(marker()));
    QCOMPARE(::kill(pid_t(program.processId()), signal), 0);
    QVERIFY2(program.waitForFinished(20000), "the program did not end");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(!marker().contains("Ctrl+Alt+K"), qPrintable(marker()));
    // The keys are free again: another program can have them.
    other_.start(QCoreApplication::applicationFilePath(), {"--hold", "Ctrl+Alt+K"});
    QVERIFY(other_.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return other_.readAllStandardOutput().contains("held"); }, 20000));
    other_.kill();
    other_.waitForFinished();
    testsupport::Run("xprop", {"-root", "-remove", "_SNIPWELL_GLOBAL_SHORTCUT"});
}

void TestHotkey::keysWithoutAModifierAreNeverGrabbed_data()
{
    // As pref.xml may hold them (an older build recorded Backspace when the box was "cleared").
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("xdotool");
    QTest::newRow("Backspace") << "Backspace"
                               << "BackSpace";
    QTest::newRow("Delete") << "Del"
                            << "Delete";
    QTest::newRow("function key") << "F5"
                                  << "F5";
    QTest::newRow("Shift and a letter") << "Shift+A"
                                        << "shift+a";
}

void TestHotkey::keysWithoutAModifierAreNeverGrabbed()
{
    QFETCH(QString, keys);
    QFETCH(QString, xdotool);
    auto window = Window(keys.toStdString());
    QCOMPARE(boxes_.size(), 1u);
    QVERIFY2(boxes_[0].find("neither Ctrl, Alt nor Super") != std::string::npos, boxes_[0].c_str());
    // The key still belongs to the program it is typed into: nothing is shortened.
    FocusAnotherProgram();
    testsupport::SetXClipboard("https://example.com/typed");
    QSignalSpy activated(window->findChild<desktop::GlobalShortcut*>(), &desktop::GlobalShortcut::activated);
    testsupport::Xdotool({"key", "--clearmodifiers", xdotool});
    QVERIFY(testsupport::XEventsDispatched());
    QCOMPARE(activated.size(), 0);
    QCOMPARE(server_.Targets().size(), 0u);
    QCOMPARE(testsupport::XClipboard(), QByteArray("https://example.com/typed"));
    // The keys are not grabbed by us: another program can have them.
    QString error;
    QVERIFY(!desktop::GlobalShortcut::Acceptable(QKeySequence(keys), &error));
}

void TestHotkey::prefRefusesABareKeyAndBackspaceClears()
{
    auto window = Window("Ctrl+Alt+S");
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get(), 30000));
    QStringList shown;
    int round = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* d = qobject_cast<app::TfrmOptions*>(QApplication::activeModalWidget());
        if (!d)
            return;
        poll.stop();
        // F5 alone is refused with a message; the dialog stays open.
        d->edtHotkey->setKeySequence(QKeySequence("F5"));
        d->btnOK->click();
        shown << QString::fromStdString(boxes_.empty() ? std::string() : boxes_.back());
        round = d->isVisible() ? 1 : 0;
        // Backspace alone empties the box instead of being recorded as the shortcut.
        d->edtHotkey->setFocus();
        QTest::keyClick(d->edtHotkey, Qt::Key_Backspace);
        shown << d->edtHotkey->keySequence().toString();
        d->btnOK->click();
    });
    poll.start(50);
    window->Button1Click();
    QCOMPARE(round, 1);
    QVERIFY2(shown[0].contains("neither Ctrl, Alt nor Super"), qPrintable(shown[0]));
    QCOMPARE(shown[1], QString());
    QCOMPARE(window->Hotkey(), std::string());
    QVERIFY(ReadAll(dir_.filePath("pref.xml").toStdString()).find("hotkey") == std::string::npos);
}

void TestHotkey::blankClipboardBeforeTheFirstMinimiseIsHeard()
{
    // The window was never minimised, so the tray icon is not there to carry a balloon; this desktop has
    // no notification service either. The shortcut with nothing to shorten must still be heard.
    testsupport::BellListener bells;
    QVERIFY(bells.Ready());
    auto window = Window("Ctrl+Alt+S");
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get(), 30000));
    FocusAnotherProgram();
    testsupport::SetXClipboard("   ");
    const int before = bells.Bells();
    testsupport::Xdotool({"key", "--clearmodifiers", "ctrl+alt+s"});
    QVERIFY2(QTest::qWaitFor([&] { return bells.Bells() > before; }, 10000), "no bell");
    QCOMPARE(server_.Targets().size(), 0u);
    QVERIFY(boxes_.empty());
}

void TestHotkey::changedInPrefTakesEffectAtOnce()
{
    auto window = Window("Ctrl+Alt+S");
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get(), 30000));
    // Pref, a new shortcut, OK: answered from inside the dialog's own loop.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&poll] {
        if (auto* d = qobject_cast<app::TfrmOptions*>(QApplication::activeModalWidget())) {
            poll.stop();
            d->edtHotkey->setKeySequence(QKeySequence("Ctrl+Alt+J"));
            d->btnOK->click();
        }
    });
    poll.start(50);
    window->Button1Click();
    QCOMPARE(window->Hotkey(), std::string("Ctrl+Alt+J"));

    FocusAnotherProgram();
    testsupport::SetXClipboard("https://example.com/changed");
    // The old keys are free again: another program can take them now.
    QString error;
    desktop::GlobalShortcut probe;
    QVERIFY2(probe.Set(QKeySequence("Ctrl+Alt+S"), &error), qPrintable(error));
    probe.Clear();
    QSignalSpy activated(window->findChild<desktop::GlobalShortcut*>(), &desktop::GlobalShortcut::activated);
    testsupport::Xdotool({"key", "--clearmodifiers", "ctrl+alt+s"});
    QVERIFY(testsupport::XEventsDispatched());
    QCOMPARE(activated.size(), 0);
    QCOMPARE(server_.Targets().size(), 0u);
    testsupport::Xdotool({"key", "--clearmodifiers", "ctrl+alt+j"});
    QVERIFY2(QTest::qWaitFor([] { return testsupport::XClipboard() == "http://bit.ly/key"; }, 20000),
             testsupport::XClipboard().constData());
    QCOMPARE(server_.Targets().size(), 1u);
}

void TestHotkey::copiedMeanwhileIsNeverOverwritten()
{
    auto window = Window("Ctrl+Alt+S");
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get(), 30000));
    FocusAnotherProgram();
    TestServer::Answer slow;
    slow.body = SuccessAnswer("http://bit.ly/late");
    slow.delay = std::chrono::milliseconds(3000);
    server_.SetAnswer(slow);
    testsupport::SetXClipboard("https://example.com/a");
    testsupport::Xdotool({"key", "--clearmodifiers", "ctrl+alt+s"});
    QVERIFY2(QTest::qWaitFor([this] { return server_.RequestCount() == 1; }, 20000), "no request went out");
    testsupport::SetXClipboard("IMPORTANT TEXT B");
    QVERIFY2(QTest::qWaitFor([this] { return !boxes_.empty(); }, 20000), "the short link was not offered");
    QCOMPARE(testsupport::XClipboard(), QByteArray("IMPORTANT TEXT B"));
    QVERIFY2(boxes_[0].find("http://bit.ly/late") != std::string::npos, boxes_[0].c_str());

    // Left as it was sent, the clipboard does get the short link.
    server_.SetBody(SuccessAnswer("http://bit.ly/kept"));
    testsupport::SetXClipboard("https://example.com/b");
    testsupport::Xdotool({"key", "--clearmodifiers", "ctrl+alt+s"});
    QVERIFY2(QTest::qWaitFor([] { return testsupport::XClipboard() == "http://bit.ly/kept"; }, 20000),
             testsupport::XClipboard().constData());
    QCOMPARE(boxes_.size(), 1u);
}

int main(int argc, char** argv)
{
    if (argc >= 3 && qstrcmp(argv[1], "--hold") == 0) {
        QApplication app(argc, argv);
        desktop::GlobalShortcut shortcut;
        QString error;
        if (!shortcut.Set(QKeySequence(QString::fromUtf8(argv[2])), &error)) {
            std::cerr << error.toStdString() << "\n";
            return 1;
        }
        // Another program grabs without saying who it is.
        if (argc == 4 && qstrcmp(argv[3], "foreign") == 0)
            testsupport::Run("xprop", {"-root", "-remove", "_SNIPWELL_GLOBAL_SHORTCUT"});
        std::cout << "held" << std::endl;
        return app.exec();
    }
    QApplication app(argc, argv);
    TestHotkey test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hotkey.moc"
