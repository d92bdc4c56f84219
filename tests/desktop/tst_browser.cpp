// SPDX-License-Identifier: GPL-3.0-or-later
// The browser's host beside a running Snipwell on a real X display, and Debian's Chromium in its
// headless mode with the extension loaded from the source tree: the tab's address goes through the
// host to the running program, which makes the link against a loopback Shlink, puts it on the X
// clipboard and in its history, and the extension's popup shows it with its QR code.
#include "HostFrames.h"
#include "TestServer.h"
#include "TestSupport.h"
#include "engine/History.h"
#include "system/InstanceSocket.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using testsupport::Frame;

namespace
{

const std::string kKey = "shlink-key-of-the-browser-test";

// A page for the tab, or Shlink's answer for the rest.
TestServer::Answer PageOrShortLink(const TestServer::Recorded& request)
{
    if (request.method == "GET" && request.target.rfind("/article", 0) == 0) {
        TestServer::Answer page;
        page.contentType = "text/html; charset=utf-8";
        page.body = "<!doctype html><title>An article</title><p>Worth a short link.</p>";
        return page;
    }
    return testsupport::ShlinkLinkFor(request);
}

// Chromium under the DevTools protocol over a pipe (--remote-debugging-pipe: JSON messages ended by
// NUL on descriptors 3 and 4), which is also what lets a client trigger an extension's action.
class Chromium
{
public:
    ~Chromium() { Stop(); }

    bool Start(const QString& program, const QStringList& arguments, const QStringList& environment)
    {
        int toBrowser[2];
        int fromBrowser[2];
        if (::pipe2(toBrowser, O_CLOEXEC) != 0 || ::pipe2(fromBrowser, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toBrowser[0], 3);
        posix_spawn_file_actions_adddup2(&actions, fromBrowser[1], 4);
        std::vector<QByteArray> keep;
        std::vector<char*> argv;
        keep.push_back(QFile::encodeName(program));
        for (const QString& argument : arguments)
            keep.push_back(argument.toUtf8());
        for (QByteArray& k : keep)
            argv.push_back(k.data());
        argv.push_back(nullptr);
        std::vector<QByteArray> envKeep;
        std::vector<char*> envp;
        for (const QString& variable : environment)
            envKeep.push_back(variable.toUtf8());
        for (QByteArray& e : envKeep)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(toBrowser[0]);
        ::close(fromBrowser[1]);
        write_ = toBrowser[1];
        read_ = fromBrowser[0];
        return spawned == 0;
    }

    void Stop()
    {
        if (pid_ > 0) {
            Call("Browser.close", {}, {}, 5000);
            int status = 0;
            for (int i = 0; i < 50 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
                QThread::msleep(100);
            if (::waitpid(pid_, &status, WNOHANG) == 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
            pid_ = -1;
        }
        if (write_ >= 0)
            ::close(write_);
        if (read_ >= 0)
            ::close(read_);
        write_ = read_ = -1;
    }

    // The result of one command, or an object with "error"; {"error": "timeout"} when no answer came.
    QJsonObject Call(const QString& method, const QJsonObject& params = {}, const QString& session = {},
                     int timeoutMs = 30000)
    {
        QJsonObject message{{"id", ++id_}, {"method", method}, {"params", params}};
        if (!session.isEmpty())
            message.insert("sessionId", session);
        const QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact) + '\0';
        if (::write(write_, bytes.constData(), size_t(bytes.size())) != bytes.size())
            return {{"error", "the browser's pipe is closed"}};
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            for (qsizetype end; (end = buffer_.indexOf('\0')) >= 0;) {
                const QJsonObject got = QJsonDocument::fromJson(buffer_.left(end)).object();
                buffer_.remove(0, end + 1);
                if (got.value("id").toInt() == id_)
                    return got.contains("error") ? got : got.value("result").toObject();
            }
            const qint64 left = timeoutMs - clock.elapsed();
            pollfd p{read_, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, int(left)) <= 0)
                return {{"error", "timeout"}};
            char chunk[65536];
            const ssize_t n = ::read(read_, chunk, sizeof chunk);
            if (n <= 0)
                return {{"error", "the browser closed its pipe"}};
            buffer_.append(chunk, n);
        }
    }

    // The first target whose url starts with `prefix` (and of `type`, where given), waited for.
    QJsonObject WaitForTarget(const QString& prefix, const QString& type = {}, int timeoutMs = 30000)
    {
        QElapsedTimer clock;
        clock.start();
        // Tabs are listed only when asked for, beside the pages they hold.
        const QJsonObject filter{{"filter", QJsonArray{QJsonObject{}}}};
        while (clock.elapsed() < timeoutMs) {
            for (const QJsonValue target : Call("Target.getTargets", filter).value("targetInfos").toArray()) {
                const QJsonObject info = target.toObject();
                if (info.value("url").toString().startsWith(prefix) &&
                    (type.isEmpty() || info.value("type").toString() == type))
                    return info;
            }
            QThread::msleep(100);
        }
        return {};
    }

    // What `expression` comes to in the target's session, once it is not "" (or `timeoutMs` passes).
    QString WaitForValue(const QString& session, const QString& expression, int timeoutMs = 60000)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            const QJsonObject result =
                Call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, session);
            const QString value = result.value("result").toObject().value("value").toString();
            if (!value.isEmpty())
                return value;
            QThread::msleep(100);
        }
        return {};
    }

private:
    pid_t pid_ = -1;
    int write_ = -1;
    int read_ = -1;
    int id_ = 0;
    QByteArray buffer_;
};

} // namespace

class TestBrowser : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init() { server_.ClearTargets(); }
    void hostHandsTheLinkToTheRunningSnipwell();
    void chromiumShortensTheTabThroughTheHost();

private:
    // The newest link of the history beside the program.
    QString NewestShortLink()
    {
        const std::vector<engine::HistoryEntry> links =
            engine::History(dir_.filePath("history.sqlite").toStdString()).Search({}, 1);
        return links.empty() ? QString() : QString::fromStdString(links[0].shortLink);
    }
    // The requests that asked the loopback Shlink for a short link.
    std::vector<TestServer::Recorded> ShortenRequests() const
    {
        std::vector<TestServer::Recorded> made;
        for (const TestServer::Recorded& request : server_.Requests())
            if (request.method == "POST")
                made.push_back(request);
        return made;
    }

    TestServer server_;
    QTemporaryDir dir_;
    QString host_;
    QProcessEnvironment environment_;
    QProcess app_;
};

void TestBrowser::initTestCase()
{
    QVERIFY(server_.IsListening());
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run through desktop-session.sh");
    QVERIFY(dir_.isValid());
    server_.SetAnswerer(PageOrShortLink);
    // The program and its host in one folder of their own, with pref.xml beside them.
    const QString exe = dir_.filePath("snipwell");
    host_ = dir_.filePath("snipwell-browser-host");
    QVERIFY(QFile::copy(SNIPWELL_LOOPBACK_BINARY, exe));
    QVERIFY(QFile::copy(SNIPWELL_BROWSER_HOST, host_));
    for (const QString& file : {exe, host_})
        QFile::setPermissions(file, QFile::ExeOwner | QFile::ReadOwner | QFile::WriteOwner);
    std::ofstream(dir_.filePath("pref.xml").toStdString())
        << testsupport::PrefFor("shlink", server_.BaseAddress(), "", kKey);
    environment_ = QProcessEnvironment::systemEnvironment();
    environment_.remove("DBUS_SESSION_BUS_ADDRESS"); // the socket is the host's way in, bus or not
    environment_.insert("HOME", dir_.path());
    environment_.insert("XDG_DATA_HOME", dir_.filePath("data"));
    environment_.insert("XDG_CONFIG_HOME", dir_.filePath("config"));
    environment_.insert("XDG_CACHE_HOME", dir_.filePath("cache"));
    app_.setProcessEnvironment(environment_);
    app_.setProcessChannelMode(QProcess::ForwardedChannels);
    app_.start(exe, {});
    QVERIFY(app_.waitForStarted());
    // Running once its socket takes a request.
    QElapsedTimer clock;
    clock.start();
    bool listening = false;
    while (!listening && clock.elapsed() < 20000) {
        listening = sys::InstanceChannel::Connect(sys::InstanceSocketPath()).Open();
        if (!listening)
            QTest::qWait(100);
    }
    QVERIFY2(listening, "the program's socket never took a connection");
}

void TestBrowser::cleanupTestCase()
{
    if (app_.state() != QProcess::NotRunning) {
        app_.terminate();
        if (!app_.waitForFinished(5000))
            app_.kill();
        app_.waitForFinished();
    }
}

void TestBrowser::hostHandsTheLinkToTheRunningSnipwell()
{
    testsupport::SetXClipboard("something else");
    const testsupport::HostRun run = testsupport::RunHost(
        host_, {testsupport::kChromiumOrigin},
        Frame(QJsonObject{{"action", "shorten"}, {"url", "https://example.com/from-the-host"}}),
        environment_);
    QVERIFY2(run.wellFramed && run.answers.size() == 1, run.standardError.constData());
    const QJsonObject answer = run.answers[0];
    QVERIFY2(answer.value("ok").toBool(), QJsonDocument(answer).toJson().constData());
    QCOMPARE(answer.value("short").toString(), QStringLiteral("https://s.example/from-the-host"));
    // Only the running program can have put it on the X clipboard: the host has no display.
    QCOMPARE(testsupport::XClipboard(), QByteArray("https://s.example/from-the-host"));
    QCOMPARE(ShortenRequests().size(), std::size_t(1));
    QCOMPARE(NewestShortLink(), answer.value("short").toString());
}

void TestBrowser::chromiumShortensTheTabThroughTheHost()
{
    const QString chromium = QStandardPaths::findExecutable("chromium");
    if (chromium.isEmpty())
        QSKIP("Debian's chromium is not installed (tools/install-deps.sh installs it)");
    // The test profile names the host, as the package's manifest does system-wide.
    const QString profile = dir_.filePath("chromium-profile");
    QVERIFY(QDir().mkpath(profile + "/NativeMessagingHosts"));
    QFile manifest(profile + "/NativeMessagingHosts/org.snipwell.snipwell.json");
    QVERIFY(manifest.open(QIODevice::WriteOnly));
    manifest.write(QJsonDocument(QJsonObject{{"name", "org.snipwell.snipwell"},
                                             {"description", "Snipwell"},
                                             {"path", host_},
                                             {"type", "stdio"},
                                             {"allowed_origins", QJsonArray{testsupport::kChromiumOrigin}}})
                       .toJson());
    manifest.close();
    testsupport::SetXClipboard("something else");

    QStringList environment;
    for (const QString& name : environment_.keys())
        environment << name + "=" + environment_.value(name);
    environment << "LANGUAGE=en";
    const QString extension = SNIPWELL_EXTENSION_DIR;
    // Nothing but the loopback service is reached: every other host fails to resolve, and a proxy
    // where nothing listens stands in the way of anything that would still try.
    const QStringList arguments{"--headless",
                                "--no-sandbox",
                                "--disable-gpu",
                                "--remote-debugging-pipe",
                                "--enable-unsafe-extension-debugging",
                                "--user-data-dir=" + profile,
                                "--load-extension=" + extension,
                                "--disable-extensions-except=" + extension,
                                "--no-first-run",
                                "--no-default-browser-check",
                                "--disable-background-networking",
                                "--disable-component-update",
                                "--disable-sync",
                                "--disable-default-apps",
                                "--disable-domain-reliability",
                                "--metrics-recording-only",
                                "--no-pings",
                                "--lang=en-US",
                                "--proxy-server=http://127.0.0.1:9",
                                "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
                                "about:blank"};
    Chromium browser;
    QVERIFY(browser.Start(chromium, arguments, environment));
    const QString origin = testsupport::kChromiumOrigin;
    QVERIFY2(!browser.WaitForTarget(origin, "service_worker").isEmpty(), "the extension did not load");

    const QString page = QString::fromStdString(server_.BaseAddress()) + "/article/one";
    const QString tab = browser.Call("Target.createTarget", {{"url", page}}).value("targetId").toString();
    QVERIFY(!tab.isEmpty());
    const QString tabSession = browser.Call("Target.attachToTarget", {{"targetId", tab}, {"flatten", true}})
                                   .value("sessionId")
                                   .toString();
    QCOMPARE(browser.WaitForValue(tabSession, "document.readyState === 'complete' ? document.title : ''"),
             QStringLiteral("An article"));

    // The toolbar button, pressed on the tab that holds the page.
    const QString tabTarget = browser.WaitForTarget(page, "tab").value("targetId").toString();
    QVERIFY(!tabTarget.isEmpty());
    const QJsonObject triggered = browser.Call(
        "Extensions.triggerAction", {{"id", SNIPWELL_CHROMIUM_EXTENSION_ID}, {"targetId", tabTarget}});
    QVERIFY2(!triggered.contains("error"), QJsonDocument(triggered).toJson().constData());
    const QJsonObject popup = browser.WaitForTarget(origin + "popup.html");
    QVERIFY2(!popup.isEmpty(), "the popup did not open");
    const QString popupSession =
        browser.Call("Target.attachToTarget", {{"targetId", popup.value("targetId")}, {"flatten", true}})
            .value("sessionId")
            .toString();
    const QJsonObject answer =
        QJsonDocument::fromJson(
            browser.WaitForValue(popupSession, "document.body.dataset.answer || ''").toUtf8())
            .object();
    QVERIFY2(answer.value("ok").toBool(), QJsonDocument(answer).toJson().constData());
    const QString shortLink = QStringLiteral("https://s.example/one");
    QCOMPARE(answer.value("short").toString(), shortLink);
    QCOMPARE(answer.value("long").toString(), page);
    // The popup shows it, and its QR code once the host has drawn it.
    QCOMPARE(browser.WaitForValue(popupSession, "document.getElementById('short').value"), shortLink);
    QCOMPARE(browser.WaitForValue(popupSession, "document.getElementById('qr').width > 100 ? 'drawn' : ''"),
             QStringLiteral("drawn"));
    // The tab's address reached the service once, through the running program, which copied the link
    // and kept it.
    const std::vector<TestServer::Recorded> made = ShortenRequests();
    QCOMPARE(made.size(), std::size_t(1));
    QVERIFY2(made[0].body.find("article") != std::string::npos, made[0].body.c_str());
    QCOMPARE(testsupport::XClipboard(), shortLink.toUtf8());
    QCOMPARE(NewestShortLink(), shortLink);
    // The browser's own clipboard has it too: the popup copied it, as it does without a running program.
    QCOMPARE(browser.WaitForValue(popupSession, "document.getElementById('status').textContent"),
             QStringLiteral("Copied"));
}

QTEST_MAIN(TestBrowser)
#include "tst_browser.moc"
