// SPDX-License-Identifier: GPL-3.0-or-later
// The fault table: each fault gives its message and loses nothing (the link, the clipboard, the file).
#include "EngineSupport.h"
#include "TestFiles.h"
#include "TestServer.h"
#include "engine/Expander.h"
#include "engine/History.h"
#include "engine/Settings.h"
#include "system/SysUtils.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace
{

const std::string kWrong = testsupport::kGeneralFailure;

// A 64 KiB tmpfs of our own, mode 0700 as a folder that holds the user's settings must be; unmounted
// when done. Mounting needs root: `mounted` says whether it worked.
struct SmallDisk {
    QString path;
    bool mounted = false;
    explicit SmallDisk(const QString& where, const QString& size = "64k") : path(where)
    {
        QDir().mkpath(path);
        mounted = QProcess::execute("mount",
                                    {"-t", "tmpfs", "-o", "size=" + size + ",mode=0700", "tmpfs", path}) == 0;
    }
    ~SmallDisk()
    {
        if (mounted)
            QProcess::execute("umount", {path});
    }
    // Takes up every byte left, in a file named "filler".
    void Fill() const
    {
        std::ofstream filler((path + "/filler").toStdString(), std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), block.size()))
            ;
    }
};

} // namespace

class TestFaults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void network_data();
    void network();
    void fullDiskDuringSaveKeepsOldFile();
    void fullDiskWhileTheKeyFileIsFirstWritten();
    void tamperedSealedKeyIsKept();
    void fullDiskCostsTheHistoryNoLinkAndNoData();
    void readOnlyProgramFolderSavesToTheUsersFolder();
    void aNewUsersFirstLink();
    void anExpansionEndsInTime_data();
    void anExpansionEndsInTime();
    void onlyTheServicesOwnLinksAreAskedAbout_data();
    void onlyTheServicesOwnLinksAreAskedAbout();
    void aLinkWithoutItsLongLinkIsNotKept();

private:
    // The engine as the window drives it; what it would show is in its `told`.
    std::unique_ptr<testsupport::Front> MakeFront(const std::string& base, const QString& settingsDir = {});

    TestServer server_;
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestFaults::initTestCase()
{
    testsupport::SystemMessagesInEnglish();
    QVERIFY(server_.IsListening());
}

void TestFaults::init()
{
    // A text put together with a value it has no place for is a fault of ours, whatever the answer was.
    QTest::failOnWarning(QRegularExpression("QString::arg"));
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

std::unique_ptr<testsupport::Front> TestFaults::MakeFront(const std::string& base, const QString& settingsDir)
{
    sys::HttpClient::Limits limits;
    limits.connectTimeoutMs = 2000;
    limits.totalTimeoutMs = 2000;
    auto env = testsupport::CoreEnvironment(settingsDir.isEmpty() ? dir_->path() : settingsDir, base, limits);
    // The key file stays off the small disk that the full-disk case fills.
    env.protection.keyDirectory = dir_->filePath("keys").toStdString();
    return std::make_unique<testsupport::Front>(env);
}

void TestFaults::network_data()
{
    // Each fault shows the general failure text and, on the line under it, its cause in words that
    // point at the fix (%HOST% is the loopback server's host and port); the kind is what the command
    // line's --json reports. Nothing is lost, and the next request goes through.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("cause"); // a regular expression for the whole second line
    QTest::addColumn<QString>("kind");
    QTest::newRow("connection refused")
        << "refused"
        << R"(Could not reach %HOST% \(connection refused\) — is the server running\?)"
        << "connect";
    QTest::newRow("name does not resolve")
        << "dns"
        << R"(Could not find the server a{70}\.example \(the name does not resolve\) — is the address right\?)"
        << "dns";
    QTest::newRow("certificate not trusted") << "tls"
                                             << R"(The certificate of 127\.0\.0\.1 is not trusted)"
                                             << "tls";
    QTest::newRow("time-out") << "timeout"
                              << R"(No answer from %HOST% within 2 s)"
                              << "timeout";
    QTest::newRow("one byte a second") << "trickle"
                                       << R"(No answer from %HOST% within 2 s)"
                                       << "timeout";
    QTest::newRow("100 MB body") << "huge"
                                 << R"(The answer is larger than 1048576 bytes)"
                                 << "unreadable";
    QTest::newRow("key refused (401 with a page)") << "401"
                                                   << R"(The server answered 401: the key was not accepted)"
                                                   << "key_rejected";
    QTest::newRow("forbidden (403)") << "403"
                                     << R"(The server answered 403: the key was not accepted)"
                                     << "key_rejected";
    QTest::newRow("no such service (404)")
        << "404"
        << R"(The server answered 404: there is no such service at that address — is the server address right\?)"
        << "http_status";
    QTest::newRow("server fault (500 with a body)") << "500"
                                                    << R"(The server answered 500: a fault on the server)"
                                                    << "http_status";
    QTest::newRow("redirect to file")
        << "file"
        << R"(The server answered 302, a redirect that is not followed — is the server address right \(http or https\)\?)"
        << "http_status";
    QTest::newRow("redirect to ftp")
        << "ftp"
        << R"(The server answered 302, a redirect that is not followed — is the server address right \(http or https\)\?)"
        << "http_status";
    QTest::newRow("external entity")
        << "xxe"
        << R"(The answer is not one this service gives: the address may be another service's)"
        << "unreadable";
    QTest::newRow("billion laughs")
        << "laughs"
        << R"(The answer is not one this service gives: the address may be another service's)"
        << "unreadable";
}

void TestFaults::network()
{
    QFETCH(QString, fault);
    QFETCH(QString, cause);
    QFETCH(QString, kind);
    TestServer::Answer answer;
    answer.body = SuccessAnswer();
    std::string base = server_.BaseAddress();
    std::unique_ptr<httplib::SSLServer> tls;
    std::thread serving;
    if (fault == "refused") {
        TestServer gone;
        base = gone.BaseAddress();
    } else if (fault == "dns") {
        // A label over 63 characters fails inside the resolver: no query leaves the machine.
        base = "http://" + std::string(70, 'a') + ".example";
    } else if (fault == "tls") {
        // A certificate nobody trusts: the client is given no CA file for it.
        QString cert, key;
        QVERIFY(testsupport::MakeCertificate(dir_->path(), &cert, &key));
        tls = std::make_unique<httplib::SSLServer>(cert.toLocal8Bit().constData(),
                                                   key.toLocal8Bit().constData());
        QVERIFY(tls->is_valid());
        tls->Get(".*", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(SuccessAnswer(), "text/xml");
        });
        base = "https://127.0.0.1:" + std::to_string(tls->bind_to_any_port("127.0.0.1"));
        serving = std::thread([&tls] { tls->listen_after_bind(); });
    } else if (fault == "timeout") {
        answer.delay = std::chrono::milliseconds(10000);
    } else if (fault == "trickle") {
        answer.trickle = true;
    } else if (fault == "huge") {
        answer.streamBytes = 100u * 1024 * 1024;
    } else if (fault == "401" || fault == "403" || fault == "404" || fault == "500") {
        answer.status = fault.toInt();
        answer.contentType = "text/html";
        answer.body = "<html><body><h1>" + fault.toStdString() + "</h1></body></html>";
    } else if (fault == "file" || fault == "ftp") {
        answer.status = 302;
        answer.location = fault == "file" ? "file:///etc/hostname" : "ftp://127.0.0.1/answer.xml";
    } else if (fault == "xxe") {
        answer.body = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>"
                      "<r><status_code>200</status_code><data><url>&x;</url></data></r>";
    } else if (fault == "laughs") {
        std::string dtd = "<!ENTITY a0 \"lol\">";
        for (int i = 1; i < 10; ++i)
            dtd += "<!ENTITY a" + std::to_string(i) + " \"" + [&] {
                std::string refs;
                for (int j = 0; j < 10; ++j)
                    refs += "&a" + std::to_string(i - 1) + ";";
                return refs;
            }() + "\">";
        answer.body = "<?xml version=\"1.0\"?><!DOCTYPE r [" + dtd +
                      "]><r><status_code>500</status_code><status_txt>&a9;</status_txt></r>";
    }
    server_.SetAnswer(answer);
    auto front = MakeFront(base);
    const std::string link = "  http://www.test.com/keep me  ";
    const std::string shortLink = front->Shorten(link);
    if (tls) {
        tls->stop();
        serving.join();
    }
    QCOMPARE(shortLink, std::string());
    QCOMPARE(front->told.size(), 1u);
    const QStringList lines = QString::fromStdString(front->told[0]).split('\n');
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QString::fromStdString(kWrong));
    const QString host = QString::fromStdString(base.substr(base.find("//") + 2));
    const QRegularExpression expected("^" + cause.replace("%HOST%", QRegularExpression::escape(host)) + "$");
    QVERIFY2(expected.match(lines[1]).hasMatch(), qPrintable(lines[1]));
    QCOMPARE(QString(engine::FailureName(front->failure)), kind);
    // Still usable afterwards: the next request goes through.
    if (base == server_.BaseAddress()) {
        server_.SetBody(SuccessAnswer());
        QCOMPARE(front->Shorten(link), std::string("http://bit.ly/dBPR4i"));
    }
}

void TestFaults::fullDiskDuringSaveKeepsOldFile()
{
    // Filled up after the old file is in place.
    const SmallDisk disk(dir_->filePath("small"));
    if (!disk.mounted)
        QSKIP("cannot mount a small tmpfs here (needs root)");
    const QString mountPoint = disk.path;

    const std::string path = (mountPoint + "/pref.xml").toStdString();
    std::ofstream(path) << "<settings><login>old</login><apikey>clear-key</apikey></settings>";
    auto front = MakeFront(server_.BaseAddress(), mountPoint);
    QCOMPARE(front->core.GetAccount().login, std::string("old"));
    const std::string before = ReadAll(path);
    disk.Fill();
    try {
        front->core.Save();
        QFAIL("the save did not fail on a full disk");
    } catch (const sys::Exception& e) {
        QCOMPARE(std::string(e.what()), std::string("No space left on device"));
    }
    QCOMPARE(ReadAll(path), before);
    QCOMPARE(QDir(mountPoint).entryList(QDir::Files).size(), 2); // pref.xml and the filler, no leftovers
    QCOMPARE(front->core.GetAccount().login, std::string("old"));
    QCOMPARE(front->core.GetAccount().apiKey, std::string("clear-key"));
}

void TestFaults::fullDiskWhileTheKeyFileIsFirstWritten()
{
    // The master key is made at the first save of a key: on a full disk the message says why it failed,
    // and no half-written key file stays behind to block the next try.
    const SmallDisk disk(dir_->filePath("small"));
    if (!disk.mounted)
        QSKIP("cannot mount a small tmpfs here (needs root)");
    const QString mountPoint = disk.path;
    QVERIFY(QDir().mkpath(mountPoint + "/keys"));
    disk.Fill();
    sys::DataProtection protection({"", (mountPoint + "/keys").toStdString(), false});
    try {
        protection.Seal("secret");
        QFAIL("sealed without a key file");
    } catch (const sys::Exception& e) {
        QCOMPARE(std::string(e.what()), std::string("Cannot write the key file: No space left on device"));
    }
    QCOMPARE(QDir(mountPoint + "/keys").entryList(QDir::Files).size(), 0);
    QVERIFY(QFile::remove(mountPoint + "/filler"));
    QCOMPARE(protection.Unseal(protection.Seal("secret")).value_or(""), std::string("secret"));
}

void TestFaults::tamperedSealedKeyIsKept()
{
    {
        std::ofstream(dir_->filePath("pref.xml").toStdString())
            << "<settings><login>u</login><apikey>K1</apikey></settings>";
        auto front = MakeFront(server_.BaseAddress());
        front->core.Save();
    }
    std::string file = ReadAll(dir_->filePath("pref.xml").toStdString());
    const auto start = file.find("<apikey>") + 8;
    const auto end = file.find("</apikey>");
    std::string sealed = file.substr(start, end - start);
    QByteArray blob = QByteArray::fromBase64(QByteArray::fromStdString(sealed));
    blob[blob.size() - 1] = char(blob[blob.size() - 1] ^ 0x20);
    const std::string tampered = blob.toBase64().toStdString();
    file.replace(start, end - start, tampered);
    std::ofstream(dir_->filePath("pref.xml").toStdString(), std::ios::trunc) << file;

    // A damaged blob is not a key in the clear: the user is told once, and the text stays as it was
    // through a save, so a repair (or the machine that sealed it) still has it.
    auto front = MakeFront(server_.BaseAddress());
    QCOMPARE(front->told.size(), 1u);
    QVERIFY2(front->told[0].find("damaged") != std::string::npos, front->told[0].c_str());
    QCOMPARE(front->core.GetAccount().login, std::string("u"));
    QCOMPARE(front->core.GetAccount().apiKey, std::string());
    front->core.Save();
    QCOMPARE(ReadAll(dir_->filePath("pref.xml").toStdString()), file);
}

void TestFaults::fullDiskCostsTheHistoryNoLinkAndNoData()
{
    const SmallDisk disk(dir_->filePath("small"), "1m");
    if (!disk.mounted)
        QSKIP("cannot mount a small tmpfs here (needs root)");
    std::ofstream((disk.path + "/pref.xml").toStdString())
        << "<settings><login>u</login><apikey>K</apikey></settings>";
    auto front = MakeFront(server_.BaseAddress(), disk.path);
    std::string link = "http://www.test.com/before";
    for (int i = 0; i < 3; ++i)
        QCOMPARE(front->Shorten(link), std::string("http://bit.ly/dBPR4i"));
    disk.Fill();
    // The links still come, the history's trouble is told once, and nothing is moved aside or lost.
    front->told.clear();
    link = "http://www.test.com/full";
    for (int i = 0; i < 3; ++i)
        QCOMPARE(front->Shorten(link), std::string("http://bit.ly/dBPR4i"));
    QVERIFY2(front->told.size() <= 1u, front->told.empty() ? "" : front->told.back().c_str());
    QCOMPARE(QDir(disk.path).entryList({"history.sqlite.broken-*"}, QDir::Files).size(), 0);
    QVERIFY(QFile::remove(disk.path + "/filler"));
    const auto kept = engine::History((disk.path + "/history.sqlite").toStdString()).Search("");
    QVERIFY(kept.size() >= 3u);
    QCOMPARE(std::count_if(
                 kept.begin(), kept.end(),
                 [](const engine::HistoryEntry& e) { return e.longLink == "http://www.test.com/before"; }),
             3);
}

void TestFaults::readOnlyProgramFolderSavesToTheUsersFolder()
{
    // A program run in place from read-only media, with its portable pref.xml beside it.
    SmallDisk media(dir_->filePath("media"), "1m");
    if (!media.mounted)
        QSKIP("cannot mount a small tmpfs here (needs root)");
    std::ofstream((media.path + "/pref.xml").toStdString())
        << "<settings><login>portable</login><apikey>K</apikey></settings>";
    QCOMPARE(QProcess::execute("mount", {"-o", "remount,ro", media.path}), 0);
    qputenv("XDG_CONFIG_HOME", dir_->filePath("config").toUtf8());
    const std::string own = dir_->filePath("config/snipwell/pref.xml").toStdString();
    bool inUser = false;
    std::string defaultsFrom;
    QCOMPARE(engine::SettingsFile::Locate(media.path.toStdString(), &inUser, &defaultsFrom), own);
    QVERIFY(inUser);
    QCOMPARE(defaultsFrom, media.path.toStdString() + "/pref.xml");
    // Read as the starting point, saved to the user's folder, which wins from then on.
    engine::SettingsFile settings(own, {"", dir_->filePath("keys").toStdString(), false}, true);
    settings.SetDefaultsFrom(defaultsFrom);
    engine::Account account;
    QVERIFY(settings.Load(account));
    QCOMPARE(account.login, std::string("portable"));
    account.login = "changed";
    settings.Save(account);
    QCOMPARE(engine::SettingsFile::Locate(media.path.toStdString(), &inUser, &defaultsFrom), own);
    QVERIFY(defaultsFrom.empty());
    engine::SettingsFile again(own, {"", dir_->filePath("keys").toStdString(), false}, true);
    QVERIFY(again.Load(account));
    QCOMPARE(account.login, std::string("changed"));
    qunsetenv("XDG_CONFIG_HOME");
    QProcess::execute("mount", {"-o", "remount,rw", media.path});
}

void TestFaults::aNewUsersFirstLink()
{
    // Nothing saved yet, not even ~/.config: the first link is shown with no box, and kept.
    const QString config = dir_->filePath("home/.config/snipwell");
    auto front = MakeFront(server_.BaseAddress(), config);
    std::string link = "http://www.test.com/first";
    QCOMPARE(front->Shorten(link), std::string("http://bit.ly/dBPR4i"));
    QVERIFY2(front->told.empty(), front->told.empty() ? "" : front->told[0].c_str());
    QCOMPARE(engine::History((config + "/history.sqlite").toStdString()).Search("").size(), 1u);
    QCOMPARE(QFile::permissions(config) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
}

void TestFaults::anExpansionEndsInTime_data()
{
    // Each hop answers within the time a request has, but the whole way would take far longer.
    QTest::addColumn<int>("firstDelayMs");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("said");
    QTest::newRow("slow redirects") << 500 << true << "the way took more than 4 s in all, after";
    QTest::newRow("no first answer") << 10000 << false << "No answer within 4 s";
}

void TestFaults::anExpansionEndsInTime()
{
    QFETCH(int, firstDelayMs);
    QFETCH(bool, ok);
    QFETCH(QString, said);
    const std::string base = server_.BaseAddress();
    for (int i = 0; i < 10; ++i) {
        TestServer::Answer hop;
        hop.status = 302;
        hop.location = base + "/slow" + std::to_string(i + 1);
        hop.delay = std::chrono::milliseconds(i == 0 ? firstDelayMs : 500);
        server_.SetAnswerFor("/slow" + std::to_string(i) + "", hop);
    }
    sys::HttpClient::Limits limits;
    // Ten hops take 5 s at the least, each well within the time one request has.
    limits.totalTimeoutMs = 4000;
    engine::Expander expander(base, limits);
    const engine::Expansion e = expander.ExpandNow(base + "/slow0", {});
    QCOMPARE(e.ok, ok);
    QVERIFY2(QString::fromStdString(ok ? e.note : e.error).contains(said), (e.note + e.error).c_str());
    QVERIFY(e.hops.size() < 10);
    if (ok)
        QCOMPARE(e.target, base + "/slow" + std::to_string(e.hops.size()));
    server_.ForgetAnswersFor();
}

void TestFaults::onlyTheServicesOwnLinksAreAskedAbout_data()
{
    // Bitly's links live on bit.ly and on the account's own domain; its key goes to its API for those
    // alone, and any other link is followed as anyone would follow it.
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("asked");
    QTest::newRow("bit.ly") << "https://bit.ly/abc" << true;
    QTest::newRow("the account's domain") << "https://go.example/abc" << true;
    QTest::newRow("another host") << "LOOPBACK/plain" << false;
}

void TestFaults::onlyTheServicesOwnLinksAreAskedAbout()
{
    QFETCH(QString, link);
    QFETCH(bool, asked);
    const std::string base = server_.BaseAddress();
    TestServer::Answer answer;
    answer.body = R"({"long_url":"https://example.com/long"})";
    answer.contentType = "application/json";
    server_.SetAnswer(answer);
    server_.ClearTargets();
    engine::Expander expander(base, {});
    const engine::Account account{.apiKey = "secret-token", .service = "bitly-v4", .domain = "go.example"};
    const engine::Expansion e =
        expander.ExpandNow(link.replace("LOOPBACK", QString::fromStdString(base)).toStdString(), account);
    QVERIFY2(e.viaService == asked, (e.error + e.note).c_str());
    const std::vector<TestServer::Recorded> requests = server_.Requests();
    QVERIFY(!requests.empty());
    for (const TestServer::Recorded& request : requests) {
        QCOMPARE(request.target == "/v4/expand", asked);
        QCOMPARE(request.Header("Authorization").find("secret-token") != std::string::npos, asked);
    }
}

void TestFaults::aLinkWithoutItsLongLinkIsNotKept()
{
    // A service that makes a short link of nothing: the window's empty box sends it, as it always has,
    // but the history keeps no entry that says nothing of where the link leads.
    server_.SetAnswer(testsupport::SuccessFor("shlink", "https://is.gd/empty"));
    auto front = MakeFront(server_.BaseAddress());
    front->Use({.apiKey = "k", .service = "shlink", .server = server_.BaseAddress()});
    const std::string fromNothing = front->Shorten("");
    QVERIFY2(fromNothing == "https://is.gd/empty",
             (fromNothing + (front->told.empty() ? "" : front->told.back())).c_str());
    QCOMPARE(front->Shorten("https://example.com/full"), std::string("https://is.gd/empty"));
    const auto kept = front->core.GetHistory().Search("");
    QCOMPARE(kept.size(), 1u);
    QCOMPARE(kept[0].longLink, std::string("https://example.com/full"));
}

QTEST_GUILESS_MAIN(TestFaults)
#include "tst_faults.moc"
