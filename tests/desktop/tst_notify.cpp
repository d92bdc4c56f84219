// SPDX-License-Identifier: GPL-3.0-or-later
// What the tray and the shortcut tell through the desktop's notification service, and what its buttons
// do: the window on a real X display with a private session bus whose notification daemon
// (sni-host.py, started by desktop-session.sh --sni) records every message and presses the buttons
// as a daemon would, by signal.
#include "TestServer.h"
#include "TestSupport.h"
#include "app/HistoryWindow.h"
#include "app/untMain.h"
#include "app/untOptions.h"
#include "app/untQr.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>

namespace
{

QList<QJsonObject> Log(const char* kind)
{
    QList<QJsonObject> entries;
    QFile log(qEnvironmentVariable("SNIPWELL_TEST_SNI_LOG"));
    if (log.open(QIODevice::ReadOnly))
        for (const QByteArray& line : log.readAll().split('\n'))
            if (!line.isEmpty()) {
                const QJsonObject entry = QJsonDocument::fromJson(line).object();
                if (entry.contains(kind))
                    entries << entry;
            }
    return entries;
}

// What a notification daemon does (see sni-host.py).
void Daemon(const QStringList& args)
{
    testsupport::Run("/usr/bin/python3", QStringList{SNIPWELL_SNI_HOST} + args);
}

QStringList Strings(const QJsonValue& array)
{
    QStringList list;
    for (const QJsonValue& value : array.toArray())
        list << value.toString();
    return list;
}

} // namespace

class TestNotify : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void aMadeLinkIsToldWithItsButtons();
    void eachButtonDoesWhatItSays();
    void withoutButtonsOrWhenToldNotToo();
    void aRefusalOffersPref();
    void expandingTheClipboardsLink_data();
    void expandingTheClipboardsLink();
    void aSlowExpansionSaysItWaits();
    void aDaemonThatLeftPressesNothing();

private:
    // Shortens the clipboard as the tray's "Shorten" does; the message that told it, or {}.
    QJsonObject MakeFromTray(const std::string& shortLink, const QByteArray& longLink);
    bool WaitFor(const std::function<bool()>& condition, int ms = 15000)
    {
        return QTest::qWaitFor(condition, ms);
    }
    void Write(const std::string& extra = {})
    {
        std::ofstream(dir_->filePath("pref.xml").toStdString())
            << "<settings><login>me</login><apikey>KEY</apikey>" << extra << "</settings>";
    }

    TestServer server_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<app::TfrmMain> window_;
    QTemporaryDir bin_;
    QString opened_; // what the stand-in browser was started with
};

void TestNotify::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("SNIPWELL_TEST_SNI_LOG"), "run through desktop-session.sh --sni");
    QVERIFY(server_.IsListening());
    // The browser that "Open" starts: it writes down its argument and the activation token it was handed.
    QVERIFY(bin_.isValid());
    opened_ = bin_.filePath("opened");
    const QString opener = bin_.filePath("xdg-open");
    std::ofstream(opener.toStdString())
        << "#!/bin/sh\nprintf '%s %s\\n' \"$1\" \"${XDG_ACTIVATION_TOKEN:-none}\" >> '"
        << opened_.toStdString() << "'\n";
    QFile::setPermissions(opener, QFile::ExeOwner | QFile::ReadOwner);
    qputenv("PATH", bin_.path().toUtf8() + ":" + qgetenv("PATH"));
    qunsetenv("BROWSER");
    qunsetenv("DEFAULT_BROWSER");
}

void TestNotify::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    Write();
    server_.ClearTargets();
    server_.ForgetAnswersFor();
    server_.SetBody(SuccessAnswer());
    QFile::remove(opened_);
    Daemon({"capabilities", "body,actions,body-markup"});
    window_ = testsupport::MakeWindow(dir_->path(), server_.BaseAddress());
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get(), 30000));
}

void TestNotify::cleanup()
{
    window_.reset();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<app::QrWindow*>(w))
            delete w;
}

QJsonObject TestNotify::MakeFromTray(const std::string& shortLink, const QByteArray& longLink)
{
    const qsizetype before = Log("notify").size();
    server_.SetBody(SuccessAnswer(shortLink));
    testsupport::SetXClipboard(longLink);
    window_->N1->trigger();
    if (!WaitFor([&] { return testsupport::XClipboard() == QByteArray::fromStdString(shortLink); }))
        return {};
    if (!WaitFor([&] { return Log("notify").size() > before; }))
        return {};
    return Log("notify").last();
}

void TestNotify::aMadeLinkIsToldWithItsButtons()
{
    const QJsonObject first = MakeFromTray("http://bit.ly/n1", "https://example.com/a?b=<i>&c=1");
    QVERIFY2(!first.isEmpty(), "no notification");
    QCOMPARE(first.value("summary").toString(), QString("http://bit.ly/n1"));
    // The daemon reads markup: the link stays text.
    QCOMPARE(first.value("body").toString(),
             QString("https://example.com/a?b=&lt;i&gt;&amp;c=1\nThe short link is on the clipboard."));
    QCOMPARE(first.value("app_name").toString(), QString("Snipwell"));
    // The clipboard holds the link already, so a click on the message opens it.
    QCOMPARE(Strings(first.value("actions")),
             QStringList({"default", "Open", "copy", "Copy", "qr", "QR code", "history", "History"}));
    const QJsonObject hints = first.value("hint_values").toObject();
    QCOMPARE(hints.value("desktop-entry").toString(), QString("org.snipwell.Snipwell"));
    QCOMPARE(hints.value("urgency").toInt(), 0);
    QVERIFY(first.value("expire_timeout").toInt() > 0);
    QCOMPARE(first.value("replaces_id").toInt(), 0);

    // The next link takes the place of the first rather than piling up.
    const QJsonObject second =
        MakeFromTray("http://bit.ly/n2", QByteArray(400, 'x').prepend("https://example.com/"));
    QCOMPARE(second.value("replaces_id").toInt(), first.value("notify").toInt());
    // A long link keeps its start and its end.
    const QString body = second.value("body").toString().section('\n', 0, 0);
    QVERIFY2(body.size() <= 120 && body.startsWith("https://example.com/") &&
                 body.contains(QString::fromUtf8("…")),
             qPrintable(body));
}

void TestNotify::eachButtonDoesWhatItSays()
{
    // Copy: the user copied something else meanwhile and wants the link back.
    QJsonObject note = MakeFromTray("http://bit.ly/c1", "https://example.com/copy");
    QVERIFY(!note.isEmpty());
    testsupport::SetXClipboard("something else");
    Daemon({"invoke", QString::number(note.value("notify").toInt()), "copy"});
    QVERIFY(WaitFor([] { return testsupport::XClipboard() == "http://bit.ly/c1"; }));

    // A click on the message opens the link, handing on the daemon's activation token.
    note = MakeFromTray("http://bit.ly/o1", "https://example.com/open");
    Daemon({"invoke", QString::number(note.value("notify").toInt()), "default", "token-42"});
    QVERIFY2(WaitFor([&] { return QFile::exists(opened_); }), "nothing was opened");
    QVERIFY(WaitFor([&] {
        QFile f(opened_);
        return f.open(QIODevice::ReadOnly) && f.readAll() == "http://bit.ly/o1 token-42\n";
    }));
    // The token was for that start only.
    QVERIFY(qEnvironmentVariableIsEmpty("XDG_ACTIVATION_TOKEN"));

    // QR code: its window, for the link.
    note = MakeFromTray("http://bit.ly/q1", "https://example.com/qr");
    Daemon({"invoke", QString::number(note.value("notify").toInt()), "qr"});
    app::QrWindow* qr = nullptr;
    QVERIFY(WaitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<app::QrWindow*>(w); found && found->isVisible())
                qr = found;
        return qr != nullptr;
    }));
    bool named = false;
    for (QLabel* label : qr->findChildren<QLabel*>())
        named = named || label->text() == "http://bit.ly/q1";
    QVERIFY(named);

    // History: the window, searching for the link.
    note = MakeFromTray("http://bit.ly/h1", "https://example.com/history");
    Daemon({"invoke", QString::number(note.value("notify").toInt()), "history"});
    QVERIFY(WaitFor([&] { return window_->HistoryWindow() && window_->HistoryWindow()->isVisible(); }));
    QCOMPARE(window_->HistoryWindow()->edtSearch->text(), QString("http://bit.ly/h1"));

    // A button of a message that is no longer ours, or one we never offered, does nothing.
    testsupport::SetXClipboard("kept");
    Daemon({"invoke", QString::number(note.value("notify").toInt()), "copy"});
    Daemon({"invoke", "999", "copy"});
    QTest::qWait(300);
    QCOMPARE(testsupport::XClipboard(), QByteArray("kept"));
}

void TestNotify::withoutButtonsOrWhenToldNotToo()
{
    // A daemon that draws no buttons gets the text alone.
    Daemon({"capabilities", "body"});
    QJsonObject note = MakeFromTray("http://bit.ly/t1", "https://example.com/a?b=<i>");
    QVERIFY(!note.isEmpty());
    QVERIFY(Strings(note.value("actions")).isEmpty());
    QCOMPARE(note.value("body").toString(),
             QString("https://example.com/a?b=<i>\nThe short link is on the clipboard."));

    // Pref's check box off: the link is made in silence.
    Write("<notify>0</notify>");
    window_->LoadSettings();
    const qsizetype before = Log("notify").size();
    server_.SetBody(SuccessAnswer("http://bit.ly/t2"));
    testsupport::SetXClipboard("https://example.com/quiet");
    window_->N1->trigger();
    QVERIFY(WaitFor([] { return testsupport::XClipboard() == "http://bit.ly/t2"; }));
    QTest::qWait(300);
    QCOMPARE(Log("notify").size(), before);
    // Failures are still told.
    testsupport::SetXClipboard("  ");
    window_->N1->trigger();
    QVERIFY(WaitFor([&] { return Log("notify").size() > before; }));
    QCOMPARE(Log("notify").last().value("body").toString(), QString::fromUtf8("No link given"));
}

void TestNotify::aRefusalOffersPref()
{
    // No key: nothing is sent, and the message leads to where the fix is.
    std::ofstream(dir_->filePath("pref.xml").toStdString())
        << "<settings><service>shlink</service></settings>";
    {
        testsupport::BoxRecorder boxes; // what a load says of the changed file is not this test's business
        window_->LoadSettings();
    }
    const qsizetype before = Log("notify").size();
    testsupport::SetXClipboard("https://example.com/nokey");
    window_->N1->trigger();
    QVERIFY(WaitFor([&] { return Log("notify").size() > before; }));
    const QJsonObject note = Log("notify").last();
    QCOMPARE(note.value("summary").toString(), QString::fromUtf8("Error"));
    QVERIFY2(note.value("body").toString().contains("Pref"), qPrintable(note.value("body").toString()));
    QCOMPARE(Strings(note.value("actions")), QStringList({"default", QString::fromUtf8("Pref…")}));
    QCOMPARE(note.value("hint_values").toObject().value("urgency").toInt(), 1);
    QVERIFY(server_.Targets().empty());
    QCOMPARE(testsupport::XClipboard(), QByteArray("https://example.com/nokey"));
    bool prefShown = false;
    testsupport::WhenModal([&](QWidget* modal) {
        prefShown = qobject_cast<app::TfrmOptions*>(modal) != nullptr;
        modal->close();
    });
    Daemon({"invoke", QString::number(note.value("notify").toInt()), "default"});
    QVERIFY2(WaitFor([&] { return prefShown; }), "Pref did not open");
}

void TestNotify::expandingTheClipboardsLink_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("summary"); // "" for a failure
    QTest::addColumn<QString>("said");    // in the body of either
    QTest::newRow("two hops") << "/s/a"
                              << "https://example.org/end"
                              << "2 hops";
    QTest::newRow("not a redirect") << "/plain"
                                    << ""
                                    << "not";
    QTest::newRow("a non-web target") << "/js"
                                      << ""
                                      << "javascript";
}

void TestNotify::expandingTheClipboardsLink()
{
    QFETCH(QString, path);
    QFETCH(QString, summary);
    QFETCH(QString, said);
    // Another server than the account's: followed hop by hop, nothing opened.
    TestServer other;
    const QString base = QString::fromStdString(other.BaseAddress());
    auto redirect = [&](const std::string& from, const QString& to) {
        other.SetRedirectFor(from, to.toStdString());
    };
    other.SetAnswer(TestServer::Answer{});
    redirect("/s/a", base + "/s/b");
    redirect("/s/b", "https://example.org/end");
    redirect("/js", "javascript:alert(1)");
    const qsizetype before = Log("notify").size();
    testsupport::SetXClipboard((base + path).toUtf8());
    QCOMPARE(window_->N6->text(), QString::fromUtf8("Expand"));
    window_->N6->trigger();
    // The answer, whether or not a note that it is being waited for came first.
    const auto answered = [&] {
        return Log("notify").size() > before && Log("notify").last().value("summary").toString() !=
                                                    QString::fromUtf8("Asking where the link leads…");
    };
    QVERIFY2(WaitFor(answered), "nothing was told");
    const QJsonObject note = Log("notify").last();
    const QString body = note.value("body").toString();
    if (summary.isEmpty()) {
        QCOMPARE(note.value("app_icon").toString(), QString("dialog-error"));
        QVERIFY2(body.contains(said, Qt::CaseInsensitive), qPrintable(body));
    } else {
        QCOMPARE(note.value("summary").toString(), summary);
        QVERIFY2(body.contains(said), qPrintable(body));
        QCOMPARE(Strings(note.value("actions")), QStringList({"default", "Copy", "open", "Open"}));
        // Copy takes the long link; nothing was opened on the way.
        Daemon({"invoke", QString::number(note.value("notify").toInt()), "default"});
        QVERIFY(WaitFor([&] { return testsupport::XClipboard() == summary.toUtf8(); }));
        QVERIFY(!QFile::exists(opened_));
    }
    QVERIFY(window_->N6->isEnabled());
    QVERIFY(server_.Targets().empty()); // the account's server heard nothing of it
}

void TestNotify::aSlowExpansionSaysItWaits()
{
    // A server that takes seconds to answer: the user hears that the answer is awaited, and the answer
    // then takes that message's place.
    TestServer other;
    TestServer::Answer slow;
    slow.status = 302;
    slow.location = "https://example.org/slow-end";
    slow.delay = std::chrono::milliseconds(3000);
    other.SetAnswer(TestServer::Answer{});
    other.SetAnswerFor("/slow", slow);
    const qsizetype before = Log("notify").size();
    testsupport::SetXClipboard(QByteArray::fromStdString(other.BaseAddress() + "/slow"));
    window_->N6->trigger();
    QVERIFY2(WaitFor([&] { return Log("notify").size() > before; }), "nothing was told");
    const QJsonObject waiting = Log("notify").last();
    QCOMPARE(waiting.value("summary").toString(), QString::fromUtf8("Asking where the link leads…"));
    QVERIFY(!window_->N6->isEnabled());
    QVERIFY2(WaitFor([&] { return Log("notify").size() > before + 1; }, 20000), "no answer was told");
    const QJsonObject answer = Log("notify").last();
    QCOMPARE(answer.value("summary").toString(), QString("https://example.org/slow-end"));
    QCOMPARE(answer.value("replaces_id").toInt(), waiting.value("notify").toInt());
    QVERIFY(window_->N6->isEnabled());
}

void TestNotify::aDaemonThatLeftPressesNothing()
{
    const QJsonObject note = MakeFromTray("http://bit.ly/v1", "https://example.com/vanish");
    QVERIFY(!note.isEmpty());
    // It leaves the bus name between the message and the button: what it sends after is no one's.
    Daemon({"vanish"});
    testsupport::SetXClipboard("kept");
    Daemon({"invoke", QString::number(note.value("notify").toInt()), "copy"});
    QVERIFY(WaitFor([] { return !Log("invoked").isEmpty(); }));
    // Nor can the next program that takes the name, with the id the message had.
    Daemon({"usurp", QString::number(note.value("notify").toInt()), "copy"});
    QTest::qWait(300);
    QCOMPARE(testsupport::XClipboard(), QByteArray("kept"));
    // Links are still made, in silence now.
    server_.SetBody(SuccessAnswer("http://bit.ly/v2"));
    testsupport::SetXClipboard("https://example.com/after");
    window_->N1->trigger();
    QVERIFY(WaitFor([] { return testsupport::XClipboard() == "http://bit.ly/v2"; }));
}

QTEST_MAIN(TestNotify)
#include "tst_notify.moc"
