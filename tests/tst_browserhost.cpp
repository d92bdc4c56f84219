// SPDX-License-Identifier: GPL-3.0-or-later
// The browser's native messaging host as the browser runs it, with no running Snipwell: the frames,
// every kind of bad input, the callers it answers, a link made against a loopback Shlink with the
// engine of its own, and the extension beside it naming the same ids and texts.
#include "EngineSupport.h"
#include "HostFrames.h"
#include "TestServer.h"
#include "engine/History.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>
#include <sys/stat.h>

using testsupport::Frame;

namespace
{

const std::string kKey = "shlink-browser-secret-42";

QJsonObject ReadJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

class TestBrowserHost : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { server_.ClearTargets(); }
    void badInputGetsAnErrorFrameOrACleanExit_data();
    void badInputGetsAnErrorFrameOrACleanExit();
    void onlyOurExtensionIsAnswered_data();
    void onlyOurExtensionIsAnswered();
    void theProgramStartedByABrowserIsTheHost();
    void shortensWithItsOwnEngineAndKeepsTheKey();
    void extensionNamesTheHostsIdsAndTexts();

private:
    testsupport::HostRun Host(const QByteArray& input,
                              const QStringList& arguments = {testsupport::kChromiumOrigin})
    {
        return testsupport::RunHost(host_, arguments, input, environment_);
    }

    TestServer server_;
    QTemporaryDir dir_;
    QString host_;
    QProcessEnvironment environment_;
};

void TestBrowserHost::initTestCase()
{
    QVERIFY(server_.IsListening());
    QVERIFY(dir_.isValid());
    server_.SetAnswerer(testsupport::ShlinkLinkFor);
    // As the package installs it: a folder of its own, here with pref.xml beside it (a portable copy).
    host_ = dir_.filePath("snipwell-browser-host");
    QVERIFY(QFile::copy(SNIPWELL_BROWSER_HOST, host_));
    QFile::setPermissions(host_, QFile::ExeOwner | QFile::ReadOwner | QFile::WriteOwner);
    std::ofstream(dir_.filePath("pref.xml").toStdString())
        << testsupport::PrefFor("shlink", server_.BaseAddress(), "", kKey);
    // A runtime folder where no Snipwell runs: the host answers with its own engine.
    QVERIFY(QDir().mkpath(dir_.filePath("run")));
    ::chmod(QFile::encodeName(dir_.filePath("run")).constData(), 0700);
    environment_ = QProcessEnvironment::systemEnvironment();
    // The machine's session bus (and a keyring on it) is nobody's business here: the key sits in pref.xml.
    environment_.remove("DBUS_SESSION_BUS_ADDRESS");
    environment_.insert("HOME", dir_.path());
    environment_.insert("XDG_RUNTIME_DIR", dir_.filePath("run"));
    environment_.insert("XDG_DATA_HOME", dir_.filePath("data"));
    environment_.insert("XDG_CONFIG_HOME", dir_.filePath("config"));
    environment_.insert("LANGUAGE", "en");
}

void TestBrowserHost::badInputGetsAnErrorFrameOrACleanExit_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("kinds"); // each answer's error_kind, "ok" for a success
    QTest::addColumn<int>("exitCode");
    // A length prefix alone.
    auto length = [](std::uint32_t n) {
        QByteArray prefix(4, '\0');
        std::memcpy(prefix.data(), &n, 4);
        return prefix;
    };
    QTest::newRow("nothing at all") << QByteArray() << QStringList() << 0;
    QTest::newRow("not JSON") << Frame(QByteArray("{\"action\": ")) << QStringList{"protocol"} << 0;
    QTest::newRow("an array") << Frame(QByteArray("[\"shorten\"]")) << QStringList{"protocol"} << 0;
    QTest::newRow("no action") << Frame(QJsonObject{{"url", "https://example.com/"}})
                               << QStringList{"protocol"} << 0;
    QTest::newRow("unknown action") << Frame(QJsonObject{{"action", "delete-everything"}})
                                    << QStringList{"unknown_action"} << 0;
    QTest::newRow("a link that is a number")
        << Frame(QJsonObject{{"action", "shorten"}, {"url", 5}}) << QStringList{"protocol"} << 0;
    QTest::newRow("no link") << Frame(QJsonObject{{"action", "shorten"}}) << QStringList{"protocol"} << 0;
    QTest::newRow("a script") << Frame(QJsonObject{{"action", "shorten"}, {"url", "javascript:alert(1)"}})
                              << QStringList{"request"} << 0;
    QTest::newRow("the browser's own page")
        << Frame(QJsonObject{{"action", "shorten"}, {"url", "chrome://settings/passwords"}})
        << QStringList{"request"} << 0;
    QTest::newRow("two links in one")
        << Frame(QJsonObject{{"action", "shorten"}, {"url", "https://a.example/ https://b.example/"}})
        << QStringList{"request"} << 0;
    QTest::newRow("an account there is not")
        << Frame(QJsonObject{{"action", "shorten"}, {"url", "https://example.com/a"}, {"account", "Nobody"}})
        << QStringList{"settings"} << 0;
    // Only what the extension asks is answered: no history, no request to another address.
    QTest::newRow("the newest links")
        << Frame(QJsonObject{{"action", "recent"}, {"count", 100}}) << QStringList{"unknown_action"} << 0;
    QTest::newRow("an address inside")
        << Frame(QJsonObject{{"action", "expand"}, {"url", "http://127.0.0.1:9/admin"}})
        << QStringList{"unknown_action"} << 0;
    // One bad frame does not end the conversation: the next is answered.
    QTest::newRow("bad, then good") << Frame(QByteArray("{")) + Frame(QJsonObject{{"action", "accounts"}})
                                    << QStringList{"protocol", "ok"} << 0;
    // Past the cap nothing of the body is read, so nothing after it can be trusted to be a frame.
    QTest::newRow("longer than the cap")
        << length(2 * 1024 * 1024) + Frame(QJsonObject{{"action", "accounts"}}) << QStringList{"protocol"}
        << 1;
    QTest::newRow("the largest length") << length(0xFFFFFFFFu) << QStringList{"protocol"} << 1;
    QTest::newRow("a length and no body") << length(64) << QStringList() << 1;
    QTest::newRow("a body cut short")
        << length(64) + QByteArray("{\"action\":\"shorten\",\"url\":\"https://exa") << QStringList() << 1;
    QTest::newRow("half a length") << QByteArray("\x10\x00", 2) << QStringList() << 1;
    QTest::newRow("cut short after a good one")
        << Frame(QJsonObject{{"action", "accounts"}}) + length(64) << QStringList{"ok"} << 1;
}

void TestBrowserHost::badInputGetsAnErrorFrameOrACleanExit()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, kinds);
    QFETCH(int, exitCode);
    const testsupport::HostRun run = Host(input);
    QVERIFY2(run.wellFramed, run.standardError.constData());
    QStringList got;
    for (const QJsonObject& answer : run.answers) {
        got << (answer.value("ok").toBool() ? QStringLiteral("ok") : answer.value("error_kind").toString());
        if (!answer.value("ok").toBool())
            QVERIFY2(!answer.value("error").toString().isEmpty(), "a failure without words");
    }
    QCOMPARE(got, kinds);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(server_.Targets().empty(), "bad input reached the service");
}

void TestBrowserHost::onlyOurExtensionIsAnswered_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("answered");
    const QString ours = testsupport::kChromiumOrigin;
    const QString manifest = "/usr/lib/mozilla/native-messaging-hosts/org.snipwell.snipwell.json";
    QTest::newRow("Chromium, ours") << QStringList{ours} << true;
    QTest::newRow("Firefox, ours") << QStringList{manifest, SNIPWELL_FIREFOX_EXTENSION_ID} << true;
    QTest::newRow("started by hand") << QStringList() << false;
    QTest::newRow("another extension")
        << QStringList{"chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/"} << false;
    QTest::newRow("ours with more after it") << QStringList{ours + "evil/"} << false;
    QTest::newRow("a web page's origin")
        << QStringList{"https://" SNIPWELL_CHROMIUM_EXTENSION_ID "/"} << false;
    QTest::newRow("another Firefox add-on") << QStringList{manifest, "evil@example.com"} << false;
    QTest::newRow("Firefox's id from Chromium")
        << QStringList{ours.chopped(1), SNIPWELL_FIREFOX_EXTENSION_ID} << false;
}

void TestBrowserHost::onlyOurExtensionIsAnswered()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, answered);
    const QByteArray link = Frame(QJsonObject{{"action", "shorten"}, {"url", "https://example.com/caller"}});
    const testsupport::HostRun run = Host(link, arguments);
    QVERIFY(run.wellFramed);
    QCOMPARE(run.answers.size(), std::size_t(1));
    QCOMPARE(run.answers[0].value("ok").toBool(), answered);
    QCOMPARE(run.exitCode, answered ? 0 : 1);
    if (!answered)
        QCOMPARE(run.answers[0].value("error_kind").toString(), QStringLiteral("forbidden"));
    QCOMPARE(server_.Targets().size(), std::size_t(answered ? 1 : 0));
}

void TestBrowserHost::theProgramStartedByABrowserIsTheHost()
{
    // A Flatpak exports the program's command alone, and the host's manifest names it: started as a
    // browser starts a host, the program hands the run to the host beside it, which checks the caller.
    const QString program = dir_.filePath("snipwell");
    QVERIFY(QFile::exists(program) || QFile::copy(SNIPWELL_PROGRAM, program));
    QFile::setPermissions(program, QFile::ExeOwner | QFile::ReadOwner | QFile::WriteOwner);
    const QString manifest =
        "/var/lib/flatpak/exports/share/mozilla/native-messaging-hosts/org.snipwell.snipwell.json";
    for (const QStringList& caller :
         {QStringList{testsupport::kChromiumOrigin}, QStringList{manifest, SNIPWELL_FIREFOX_EXTENSION_ID},
          QStringList{"chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/"}}) {
        const testsupport::HostRun run =
            testsupport::RunHost(program, caller, Frame(QJsonObject{{"action", "accounts"}}), environment_);
        QVERIFY2(run.wellFramed, run.standardError.constData());
        QCOMPARE(run.answers.size(), std::size_t(1));
        const bool ours = !caller.first().contains("aaaa");
        QCOMPARE(run.answers[0].value("ok").toBool(), ours);
        if (!ours)
            QCOMPARE(run.answers[0].value("error_kind").toString(), QStringLiteral("forbidden"));
    }
}

void TestBrowserHost::shortensWithItsOwnEngineAndKeepsTheKey()
{
    const QString page = "https://example.com/articles/browser-host";
    const QByteArray input = Frame(QJsonObject{{"action", "shorten"},
                                               {"url", "  " + page + "\n"},
                                               {"keyword", "page-chose"},
                                               {"title", "T-page"}}) +
                             Frame(QJsonObject{{"action", "accounts"}}) +
                             Frame(QJsonObject{{"action", "qr"}, {"url", "https://s.example/browser-host"}});
    const testsupport::HostRun run = Host(input);
    QVERIFY2(run.wellFramed, run.standardError.constData());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.answers.size(), std::size_t(3));
    const QJsonObject made = run.answers[0];
    QVERIFY2(made.value("ok").toBool(), QJsonDocument(made).toJson().constData());
    QCOMPARE(made.value("short").toString(), QStringLiteral("https://s.example/browser-host"));
    QCOMPARE(made.value("long").toString(), page);
    // One request, to the account's server, with the key in its header and the trimmed link.
    const std::vector<TestServer::Recorded> requests = server_.Requests();
    QCOMPARE(requests.size(), std::size_t(1));
    QCOMPARE(requests[0].Header("X-Api-Key"), kKey);
    QVERIFY(requests[0].body.find("browser-host") != std::string::npos);
    // A keyword or title is the user's choice in the window, never a page's.
    QVERIFY(requests[0].body.find("page-chose") == std::string::npos);
    QVERIFY(requests[0].body.find("T-page") == std::string::npos);
    // The history the window reads holds it.
    const std::vector<engine::HistoryEntry> links =
        engine::History(dir_.filePath("history.sqlite").toStdString()).Search({}, 1);
    QCOMPARE(links.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(links[0].shortLink), made.value("short").toString());
    // The browser learns names, never a key or where the server is.
    const QJsonArray accounts = run.answers[1].value("accounts").toArray();
    QCOMPARE(accounts.size(), 1);
    QVERIFY(accounts[0].toObject().value("default").toBool());
    const QJsonObject qr = run.answers[2];
    QVERIFY(qr.value("size").toInt() > 20);
    QCOMPARE(qr.value("modules").toString().size(), qr.value("size").toInt() * qr.value("size").toInt());
    for (const QJsonObject& answer : run.answers) {
        const QByteArray text = QJsonDocument(answer).toJson();
        QVERIFY2(!text.contains(QByteArray::fromStdString(kKey)), text.constData());
        QVERIFY2(!text.contains(QByteArray::fromStdString(server_.BaseAddress())), text.constData());
    }
    QVERIFY(!run.standardError.contains(QByteArray::fromStdString(kKey)));

    // A service that fails says so in words, with its kind.
    server_.ClearTargets();
    TestServer::Answer down;
    down.status = 503;
    down.contentType = "text/html";
    down.body = "<html>down</html>";
    server_.SetAnswerFor("server-down", down);
    const testsupport::HostRun failed =
        Host(Frame(QJsonObject{{"action", "shorten"}, {"url", "https://example.com/server-down"}}));
    QCOMPARE(failed.answers.size(), std::size_t(1));
    QVERIFY(!failed.answers[0].value("ok").toBool());
    QCOMPARE(failed.answers[0].value("error_kind").toString(), QStringLiteral("http_status"));
    QVERIFY(failed.answers[0].value("error").toString().startsWith(
        QString::fromStdString(testsupport::kGeneralFailure)));
}

void TestBrowserHost::extensionNamesTheHostsIdsAndTexts()
{
    const QString extension = SNIPWELL_EXTENSION_DIR;
    const QJsonObject manifest = ReadJson(extension + "/manifest.json");
    QCOMPARE(manifest.value("manifest_version").toInt(), 3);
    // Chromium's id is the first 128 bits of the key's SHA-256, written with the letters a to p.
    const QByteArray hash = QCryptographicHash::hash(
        QByteArray::fromBase64(manifest.value("key").toString().toLatin1()), QCryptographicHash::Sha256);
    QString id;
    for (const char digit : hash.toHex().left(32))
        id += QChar('a' + QByteArray(1, digit).toInt(nullptr, 16));
    QCOMPARE(id, QStringLiteral(SNIPWELL_CHROMIUM_EXTENSION_ID));
    QCOMPARE(manifest.value("browser_specific_settings")
                 .toObject()
                 .value("gecko")
                 .toObject()
                 .value("id")
                 .toString(),
             QStringLiteral(SNIPWELL_FIREFOX_EXTENSION_ID));
    // No permission to reach any site itself: every request goes through the program.
    QVERIFY(!manifest.contains("host_permissions"));
    const QStringList permissions = [&] {
        QStringList list;
        for (const QJsonValue value : manifest.value("permissions").toArray())
            list << value.toString();
        return list;
    }();
    QCOMPARE(permissions,
             (QStringList{"nativeMessaging", "activeTab", "contextMenus", "clipboardWrite", "storage"}));

    // Every text the pages and scripts name is there in both languages, and nothing else.
    QSet<QString> used;
    const QRegularExpression uses(R"re((?:data-text="|say\(")(\w+)"|__MSG_(\w+)__)re");
    QDirIterator files(extension, {"*.html", "*.js", "manifest.json"}, QDir::Files);
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        for (auto match = uses.globalMatch(text); match.hasNext();) {
            const QRegularExpressionMatch m = match.next();
            used.insert(m.captured(1).isEmpty() ? m.captured(2) : m.captured(1));
        }
    }
    QVERIFY(used.size() > 10);
    for (const QString language : {"en", "ru"}) {
        const QJsonObject messages = ReadJson(extension + "/_locales/" + language + "/messages.json");
        const QStringList keys = messages.keys();
        QCOMPARE(QSet<QString>(keys.begin(), keys.end()), used);
        for (const QString& key : keys)
            QVERIFY2(!messages.value(key).toObject().value("message").toString().isEmpty(), qPrintable(key));
    }
}

QTEST_GUILESS_MAIN(TestBrowserHost)
#include "tst_browserhost.moc"
