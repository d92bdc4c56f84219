// SPDX-License-Identifier: GPL-3.0-or-later
// The shortening engine alone: a QCoreApplication, no widget, no display. This program links only the
// engine, and the `engine_links_no_widgets` entry checks that it stays so.
#include "TestServer.h"
#include "engine/History.h"
#include "engine/Shortener.h"
#include "engine/services/ServiceHelpers.h"
#include "system/SysUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <sys/stat.h>

namespace
{

// The short link is pasted into the JSON unescaped, so it must hold no quote or backslash.
TestServer::Answer ShlinkAnswer(const std::string& shortLink)
{
    TestServer::Answer answer;
    answer.contentType = "application/json";
    answer.body = R"({"shortCode":"x","shortUrl":")" + shortLink + R"(","longUrl":"https://example.com/"})";
    return answer;
}

// Turns the callback of Shortener::Start into a plain return value by turning an event loop until
// the answer is in. There is no time limit here, so it relies on the Shortener calling back in the
// end. If Start refuses, the caller gets an untouched Result.
engine::Result Run(engine::Shortener& shortener, const std::string& link, const engine::Account& account)
{
    engine::Result result;
    bool done = false;
    QEventLoop loop;
    if (!shortener.Start(link, account, [&](const engine::Result& r) {
            result = r;
            done = true;
            loop.quit();
        }))
        return result;
    // Had the callback already run inside Start, its quit() would have reached a loop not yet
    // running and been lost, and exec() would then wait for ever.
    if (!done)
        loop.exec();
    return result;
}

} // namespace

// There is no init() here: the server and whatever it was last told to answer carry over from test
// to test. Each test that uses it therefore sets its own answer first.
class TestEngine : public QObject
{
    Q_OBJECT
private slots:
    void shortensAndReportsEachKindOfOutcome();
    void oneRequestAtATimeReadByTheServiceItWentTo();
    void jsonBodiesReadBackAsSent_data();
    void jsonBodiesReadBackAsSent();
    void historyKeepsFindsAndRemoves();
    void unusableHistoriesAreKeptAsideNeverEmptied_data();
    void unusableHistoriesAreKeptAsideNeverEmptied();
    void twoWritersLoseNothing();
    void historyTroubleThatIsNoDamageLeavesTheFile_data();
    void historyTroubleThatIsNoDamageLeavesTheFile();
    void aKeyNeverFollowsARedirect_data();
    void aKeyNeverFollowsARedirect();
    void serviceTextReachesNoTerminalRaw();
    void domainsNoRequestCouldCarryAreNotListed();
    void retryAfterIsReadInEveryForm_data();
    void retryAfterIsReadInEveryForm();
    void onlyOneLinkLeavesTheClipboard_data();
    void onlyOneLinkLeavesTheClipboard();

private:
    // Its record of requests also builds up over the whole program, so a test that wants an exact
    // count clears it with ClearTargets() beforehand.
    TestServer server_;
};

void TestEngine::shortensAndReportsEachKindOfOutcome()
{
    // The Shlink account below names its own server, so requests go there and not to this address.
    engine::Shortener shortener("http://127.0.0.1:9");
    const engine::Account account{.apiKey = "K", .service = "shlink", .server = server_.BaseAddress()};
    server_.SetAnswer(ShlinkAnswer("https://sho.rt/a"));
    // The blanks and the line break around the link must not stop it from being shortened.
    engine::Result result = Run(shortener, "  https://example.com/a \n", account);
    QVERIFY(result.Ok());
    QCOMPARE(result.shortLink, std::string("https://sho.rt/a"));
    QCOMPARE(server_.Requests().back().Header("X-Api-Key"), std::string("K"));

    // A 400 with a readable explanation means that the service understood and said no, which is
    // Refused. The 503 with an HTML page further down is Failed: no verdict on the link at all.
    TestServer::Answer refused;
    refused.status = 400;
    refused.contentType = "application/problem+json";
    refused.body = R"({"title":"Invalid data","detail":"Provided data is not valid","status":400})";
    server_.SetAnswer(refused);
    result = Run(shortener, "https://example.com/b", account);
    QVERIFY(result.kind == engine::Result::Kind::Refused);
    // rfind() with position 0 can match only at the very start, so this is a "starts with" test.
    QVERIFY2(result.message.rfind("Error: ", 0) == 0, result.message.c_str());

    server_.SetBody("<html>busy</html>", 503);
    result = Run(shortener, "https://example.com/c", account);
    QVERIFY(result.kind == engine::Result::Kind::Failed);
    // For a failure the message is the general sentence, a line break and the detail. The detail
    // is built from the status; the page the server sent, "busy", doesn't appear in it.
    QCOMPARE(result.message, engine::GeneralFailure() + "\n" + result.detail);
    QCOMPARE(result.detail, std::string("The server answered 503: a fault on the server"));
    QVERIFY(result.failure == engine::Failure::HttpStatus);
    QVERIFY(result.detail.find("K") == std::string::npos ||
            result.detail.find("X-Api-Key") == std::string::npos);
    // Three requests with three different outcomes, and still one connection: an error answer must
    // not make the Shortener drop it.
    QCOMPARE(shortener.ConnectionsOpened(), 1L);
}

void TestEngine::oneRequestAtATimeReadByTheServiceItWentTo()
{
    engine::Shortener shortener("http://127.0.0.1:9");
    engine::Account account{.apiKey = "K", .service = "shlink", .server = server_.BaseAddress()};
    TestServer::Answer slow = ShlinkAnswer("https://sho.rt/slow");
    // Half a second in which the request is surely still under way, so that the second Start and
    // the change of account both fall inside it.
    slow.delay = std::chrono::milliseconds(500);
    server_.SetAnswer(slow);
    server_.ClearTargets();
    engine::Result result;
    bool done = false;
    QVERIFY(shortener.Start("https://example.com/1", account, [&](const engine::Result& r) {
        result = r;
        done = true;
    }));
    QVERIFY(shortener.Busy());
    // A busy Shortener refuses with false and doesn't queue the link. The single request counted
    // at the end confirms that the second link never left.
    QVERIFY(!shortener.Start("https://example.com/2", account, nullptr));
    // The account changes meanwhile (Pref chose Kutt): the answer is still read as Shlink's.
    account.service = "kutt";
    QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
    QVERIFY(result.Ok());
    QCOMPARE(result.shortLink, std::string("https://sho.rt/slow"));
    QCOMPARE(server_.RequestCount(), 1u);
}

void TestEngine::jsonBodiesReadBackAsSent_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("read");
    QTest::newRow("quote and backslash") << QByteArray(R"(a"b\c)") << QString(R"(a"b\c)");
    // JSON doesn't allow raw control characters in a string, so each must be written as an escape
    // and come back unchanged.
    QTest::newRow("controls") << QByteArray("tab\tline\nend\x01") << QString("tab\tline\nend\x01");
    // Covers two-, three- and four-byte UTF-8; the emoji takes a surrogate pair once it is in a
    // QString.
    QTest::newRow("non-ASCII") << QByteArray("жé😀\u2028") << QString::fromUtf8("жé😀\u2028");
    // Neither FF nor a C3 without its second byte is valid UTF-8. Each becomes one replacement
    // character, and the "b" after them survives. The literal is split because "b" would otherwise
    // count as a hex digit of \xc3.
    QTest::newRow("malformed UTF-8") << QByteArray("a\xff\xc3"
                                                   "b")
                                     << QString::fromUtf8("a\uFFFD\uFFFDb");
}

void TestEngine::jsonBodiesReadBackAsSent()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, read);
    // The third value of "flag" asks for the text to be written bare, as true and not "true". The
    // test would notice a quoted one, because toBool() gives false for a JSON string.
    const std::string body = engine::services::detail::JsonBody(
        {{"v", value.toStdString()}, {"empty", ""}, {"flag", "true", true}});
    QJsonParseError error{};
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(body), &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, body.c_str());
    QCOMPARE(object.value("v").toString(), read);
    // A field with an empty value is left out altogether and not sent as an empty string.
    QVERIFY(!object.contains("empty"));
    QCOMPARE(object.value("flag").toBool(), true);
}

void TestEngine::historyKeepsFindsAndRemoves()
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("history.sqlite").toStdString();
    {
        // The braces end this connection before the file is looked at and opened again, so what is
        // read below comes from disk.
        engine::History history(path);
        // The fields are given by position, so a change in the order of HistoryEntry's members
        // would silently shift them wherever the types still fit. The times 100, 200 and 300 fix
        // the order expected below.
        history.Add({0, 100, "https://example.com/newsletter", "https://sho.rt/a", "shlink",
                     "https://s.example", "", "", ""});
        history.Add({0, 200, "https://example.com/100%_off", "https://sho.rt/b", "kutt", "", "sale", "", ""});
        history.Add(
            {0, 300, "https://example.com/c", "https://sho.rt/c", "isgd", "", "", "December NEWS", ""});
        QVERIFY(history.Notice().empty());
    }
    struct stat st {
    };
    QCOMPARE(::stat(path.c_str(), &st), 0);
    // Owner only: the history lists every link someone shortened, so no other user of the machine
    // may read it.
    QCOMPARE(int(st.st_mode & 0777), 0600);
    // Read again by another connection, as the next start would: newest first.
    engine::History history(path);
    auto all = history.Search("");
    QCOMPARE(all.size(), 3u);
    QCOMPARE(all[0].shortLink, std::string("https://sho.rt/c"));
    QCOMPARE(all[0].title, std::string("December NEWS"));
    QCOMPARE(all[2].server, std::string("https://s.example"));
    // Substring search over long link, short link, keyword and title; % and _ match themselves.
    QCOMPARE(history.Search("news").size(), 2u); // the title, and "newsletter" in the long link
    // The keyword was stored as "sale", so the search ignores case.
    QCOMPARE(history.Search("SALE").at(0).shortLink, std::string("https://sho.rt/b"));
    // Taken as LIKE wildcards, "%_" would match all three entries. Taken literally it is found
    // only in "100%_off".
    QCOMPARE(history.Search("%_").size(), 1u);
    QCOMPARE(history.Search("sho.rt/c").size(), 1u);
    history.Remove(all[0].id);
    QCOMPARE(history.Search("").size(), 2u);
}

void TestEngine::unusableHistoriesAreKeptAsideNeverEmptied_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("said");
    // A non-empty content is written to the file as it is. The empty one of the other row tells
    // the test to build a real database and alter it.
    QTest::newRow("not a database") << QByteArray("these are my notes, not a database\n")
                                    << "could not be used";
    // A database of a newer build: user_version 99 (SQLite keeps it at byte 60 of the header).
    QTest::newRow("a newer version") << QByteArray() << "newer version";
}

void TestEngine::unusableHistoriesAreKeptAsideNeverEmptied()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, said);
    QTemporaryDir dir;
    const std::string path = dir.filePath("history.sqlite").toStdString();
    if (content.isEmpty()) {
        {
            // The inner braces close the database before its bytes are changed. SQLite folds its
            // log into the main file when the last connection closes, so the file read next is
            // complete.
            engine::History newer(path);
            newer.Add({0, 1, "https://example.com/old", "https://sho.rt/old", "isgd", "", "", "", ""});
        }
        QFile file(QString::fromStdString(path));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        // The number takes bytes 60 to 63, the highest first, so the last of them alone turns a
        // small version into 99.
        bytes[63] = 99; // user_version, big-endian at offset 60
        // readAll() left the position at the end of the file. Without going back, the changed copy
        // would be appended and the header would stay as it was.
        file.seek(0);
        file.write(bytes);
        file.close();
        content = bytes;
    } else {
        // The file is closed, and its text really written, when this block ends, which is before
        // History opens the path.
        QFile file(QString::fromStdString(path));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    engine::History history(path);
    history.Add({0, 2, "https://example.com/new", "https://sho.rt/new", "isgd", "", "", "", ""});
    QVERIFY2(QString::fromStdString(history.Notice()).contains(said), history.Notice().c_str());
    // Only the new entry: the old file was moved away and a fresh one begun, so adding still works
    // and nothing of the old content is mixed in.
    QCOMPARE(history.Search("").size(), 1u);
    const QStringList aside = QDir(dir.path()).entryList({"history.sqlite.broken-*"});
    QVERIFY2(!aside.isEmpty(), qPrintable(QDir(dir.path()).entryList().join(' ')));
    QFile kept(dir.filePath(aside.first()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    // The file kept aside must match byte for byte, so that its owner, or a newer build, can still
    // use it.
    QCOMPARE(kept.readAll(), content);
}

void TestEngine::twoWritersLoseNothing()
{
    // The window and a command line on one file: two connections, writes interleaved.
    QTemporaryDir dir;
    const std::string path = dir.filePath("history.sqlite").toStdString();
    engine::History window(path), commandLine(path);
    // The two connections take turns, so each write meets a file the other has just changed. An
    // entry lost to a lock or overwritten would leave fewer than 400.
    for (int i = 0; i < 200; ++i) {
        window.Add(
            {0, i, "https://example.com/w" + std::to_string(i), "https://sho.rt/w", "isgd", "", "", "", ""});
        commandLine.Add(
            {0, i, "https://example.com/c" + std::to_string(i), "https://sho.rt/c", "isgd", "", "", "", ""});
    }
    // The limit of 1000 is given so that the count shows how many entries exist and not how many a
    // search returns at most.
    QCOMPARE(engine::History(path).Search("", 1000).size(), 400u);
}

void TestEngine::historyTroubleThatIsNoDamageLeavesTheFile_data()
{
    QTest::addColumn<QString>("trouble");
    QTest::newRow("its log is a symbolic link") << "wal link";
    QTest::newRow("the aside names are taken") << "aside taken";
    QTest::newRow("a new user's folders are missing") << "no folders";
    QTest::newRow("a file others can read") << "open to others";
}

void TestEngine::historyTroubleThatIsNoDamageLeavesTheFile()
{
    QFETCH(QString, trouble);
    QTemporaryDir dir;
    // Only the path is made up here. The folders are left missing, for History to create.
    const QString folder = trouble == "no folders" ? dir.filePath("home/.config/snipwell") : dir.path();
    const std::string path = (folder + "/history.sqlite").toStdString();
    const engine::HistoryEntry old{0,  1, "https://example.com/old", "https://sho.rt/old", "isgd", "", "",
                                   "", ""};
    // The temporary History closes at the end of the statement, so the trouble is set up on a file
    // nobody holds open.
    if (trouble != "no folders")
        engine::History(path).Add(old);
    // Counts afresh at each call, so it can be asked again after every step.
    const auto asides = [&] {
        return QDir(folder).entryList({"history.sqlite.broken-*"}, QDir::Files).size();
    };
    engine::HistoryEntry made = old;
    made.shortLink = "https://sho.rt/new";
    if (trouble == "wal link") {
        // SQLite keeps its log beside the database under the same name plus "-wal". The link
        // occupies that name and leads to a file that doesn't exist.
        QVERIFY(QFile::link(dir.filePath("elsewhere"), QString::fromStdString(path) + "-wal"));
        engine::History history(path);
        // The trouble lies beside the database and not in it, so adding must fail with an error.
        // Moving the file aside here would take a healthy history away from its owner.
        QVERIFY_THROWS_EXCEPTION(sys::Exception, history.Add(made));
        QCOMPARE(asides(), 0);
        QFile::remove(QString::fromStdString(path) + "-wal");
        QCOMPARE(engine::History(path).Search("").size(), 1u); // the healthy file, untouched
    } else if (trouble == "aside taken") {
        // Damaged twice within the same second: the second file kept aside never replaces the first.
        for (int round = 0; round < 2; ++round) {
            // Round 0 overwrites the good database, round 1 the fresh one that the first Add had
            // just started. Both are moved aside so quickly that a name made from the time alone
            // could be the same twice.
            QFile file(QString::fromStdString(path));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("not a database, round " + QByteArray::number(round));
            file.close();
            engine::History(path).Add(made);
        }
        QVERIFY(asides() >= 2);
        QStringList kept;
        for (const QString& name : QDir(folder).entryList({"history.sqlite.broken-*"}, QDir::Files)) {
            QFile file(folder + "/" + name);
            QVERIFY(file.open(QIODevice::ReadOnly));
            kept << QString::fromUtf8(file.readAll());
        }
        // Compares whole contents: both texts must be there complete, each in a file of its own.
        QVERIFY2(kept.contains("not a database, round 0") && kept.contains("not a database, round 1"),
                 qPrintable(kept.join(" | ")));
    } else if (trouble == "no folders") {
        engine::History(path).Add(made);
        // The mask leaves only the read bits of group and others, and neither may be set on the
        // folder that was created.
        QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther),
                 QFile::Permissions());
        QCOMPARE(engine::History(path).Search("").size(), 1u);
    } else {
        QVERIFY(::chmod(path.c_str(), 0644) == 0);
        engine::History(path).Add(made);
        struct stat st {
        };
        QVERIFY(::stat(path.c_str(), &st) == 0);
        // The file was opened up to 0644 just above, so it is using the history that brings it
        // back to owner only, not just creating it.
        QCOMPARE(st.st_mode & 0777, 0600u);
    }
}

void TestEngine::aKeyNeverFollowsARedirect_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("what");
    for (const char* service : {"bitly-v3", "bitly-v4", "yourls", "shlink", "kutt"})
        QTest::addRow("%s shortens", service) << service << "shorten";
    // Shorter than the list above: only these three are asked for their domains.
    for (const char* service : {"bitly-v4", "shlink", "kutt"})
        QTest::addRow("%s lists domains", service) << service << "domains";
}

void TestEngine::aKeyNeverFollowsARedirect()
{
    QFETCH(QString, service);
    QFETCH(QString, what);
    // Every request of every service meets a 302 to another host (another port: another origin).
    TestServer other;
    // Should a request arrive here after all, it gets a harmless answer, and the count at the end
    // gives it away.
    other.SetBody("{}");
    TestServer::Answer away;
    away.status = 302;
    away.location = other.BaseAddress() + "/caught";
    server_.SetAnswer(away);
    const std::string key = "SECRET-KEY-42";
    const bool bitly = service.startsWith("bitly");
    // A Bitly account has no server of its own, so its requests go to the base address given to
    // the Shortener or DomainList. That is why both get this server's address here; the other
    // services find it in the account.
    engine::Account account{.login = "alice",
                            .apiKey = key,
                            .service = service.toStdString(),
                            .server = bitly ? std::string() : server_.BaseAddress()};
    const std::string base = server_.BaseAddress();
    if (what == "shorten") {
        engine::Shortener shortener(base);
        const engine::Result result = Run(shortener, "https://example.com/x", account);
        // A redirect is not followed and counts as a failure, never as a short link.
        QVERIFY(!result.Ok());
    } else {
        engine::DomainList list(base);
        QEventLoop loop;
        QVERIFY(
            list.Fetch(account, [&](const std::vector<std::string>&, const std::string&) { loop.quit(); }));
        // Ends the wait after ten seconds if no answer comes. With the loop as its context the
        // timer is dropped once the loop is gone, so it can't fire into a dead object.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    QVERIFY(server_.RequestCount() > 0);
    QCOMPARE(other.RequestCount(), 0u);
}

void TestEngine::serviceTextReachesNoTerminalRaw()
{
    // A Kutt error holding a title-setting escape, a line erase and a carriage return.
    engine::Shortener shortener("http://127.0.0.1:9");
    const engine::Account account{.apiKey = "K", .service = "kutt", .server = server_.BaseAddress()};
    // The doubled backslashes leave JSON escapes in the body, so it is the JSON reader that turns
    // them into real control characters. A check of the raw body would find nothing.
    server_.SetAnswer(TestServer::Json(
        "{\"error\":\"bad\\u001b]0;owned\\u0007\\u001b[2K\\rsnipwell: done \\u009b1m\"}", 400));
    const engine::Result result = Run(shortener, "https://example.com/x", account);
    QVERIFY(result.kind == engine::Result::Kind::Refused);
    // A line break is below 0x20 too and would fail here. The cast matters where char is signed:
    // the bytes of non-ASCII text would be negative and look like control characters.
    for (char c : result.message)
        QVERIFY2(static_cast<unsigned char>(c) >= 0x20, result.message.c_str());
    // U+009B starts a terminal sequence just as ESC [ does, but both its UTF-8 bytes are above
    // 0x20, so the loop lets it through and it needs a check of its own.
    QVERIFY2(result.message.find("\xC2\x9B") == std::string::npos, result.message.c_str());
    // The escape is made visible as text and not cut out, so the reader still sees what the
    // service sent.
    QVERIFY2(result.message.find("\\x1B]0;owned") != std::string::npos, result.message.c_str());
}

void TestEngine::domainsNoRequestCouldCarryAreNotListed()
{
    server_.SetAnswer(TestServer::Json(
        R"({"domains":{"data":[{"domain":"s.example"},{"domain":"bad\nname.example"},{"domain":"t\u0007.example"}]}})"));
    engine::DomainList list("http://127.0.0.1:9");
    const engine::Account account{.apiKey = "K", .service = "shlink", .server = server_.BaseAddress()};
    std::vector<std::string> listed;
    bool done = false;
    QVERIFY(list.Fetch(account, [&](const std::vector<std::string>& domains, const std::string&) {
        listed = domains;
        done = true;
    }));
    QTRY_VERIFY(done);
    // The two bad names are dropped whole. Stripping the line break would offer "badname.example",
    // a domain the service never named, and one bad name must not cost the good one.
    QCOMPARE(listed, std::vector<std::string>{"s.example"});
}

void TestEngine::retryAfterIsReadInEveryForm_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<qint64>("seconds"); // from 1994-11-06 08:49:00 UTC
    QTest::newRow("seconds") << "120" << qint64(120);
    QTest::newRow("IMF date, GMT") << "Sun, 06 Nov 1994 08:49:37 GMT" << qint64(37);
    QTest::newRow("RFC 850 date") << "Sunday, 06-Nov-94 08:51:00 GMT" << qint64(120);
    // The asctime form pads a one-digit day with a blank, hence the two blanks before the 6, and
    // names no zone; it counts as GMT.
    QTest::newRow("asctime date") << "Sun Nov  6 08:50:00 1994" << qint64(60);
    QTest::newRow("numeric zone") << "Sun, 06 Nov 1994 08:49:37 +0000" << qint64(37);
    QTest::newRow("in the past") << "Sun, 06 Nov 1994 08:00:00 GMT" << qint64(0);
    // The date is 48 hours ahead, but the wait is capped at 24 hours, 86,400 seconds.
    QTest::newRow("more than a day") << "Tue, 08 Nov 1994 08:49:00 GMT" << qint64(24 * 3600);
    // Read as GMT this would give 37. A zone that isn't understood gives 0, so no wait is made up
    // from a misread time.
    QTest::newRow("another zone name") << "Sun, 06 Nov 1994 08:49:37 PST" << qint64(0);
    // November has 30 days. The date must not roll over to 1 December, which would give a wait of
    // weeks, cut to a day by the cap.
    QTest::newRow("no such day") << "Sun, 31 Nov 1994 08:49:37 GMT" << qint64(0);
    QTest::newRow("text after it") << "Sun, 06 Nov 1994 08:49:37 GMT x" << qint64(0);
}

void TestEngine::retryAfterIsReadInEveryForm()
{
    QFETCH(QString, value);
    QFETCH(qint64, seconds);
    sys::HttpClient::Response answer;
    answer.headers = {{"retry-after", value.toStdString()}};
    // The current time is passed in and not read from the clock, so the fixed dates give the same
    // waits on any day. 784111740 is 08:49:00 on that date, and 37 seconds later is the time in
    // the first date row.
    QCOMPARE(engine::RetryAfter(answer, 784111740), std::int64_t(seconds));
}

void TestEngine::onlyOneLinkLeavesTheClipboard_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("link");
    QTest::newRow("https link") << "https://example.com/a?b=c#d" << true;
    QTest::newRow("blanks around it") << "  http://EXAMPLE.com/x \n" << true;
    QTest::newRow("a host and a path") << "example.com/some/page" << true;
    QTest::newRow("a host with a port") << "sho.rt:8080/x" << true;
    QTest::newRow("an international host") << QString::fromUtf8("пример.рф/страница") << true;
    // A blank is accepted inside a path, but not straight after the host, as the sentence after a
    // link shows two rows on.
    QTest::newRow("a blank in the path") << "https://example.com/a b" << true;
    QTest::newRow("a sentence") << "hello world, meeting at 5" << false;
    QTest::newRow("a sentence after a link") << "https://example.com see you at 5" << false;
    QTest::newRow("a password") << "Tr0ub4dor&3" << false;
    QTest::newRow("two links") << "https://a.example/x https://b.example/y" << false;
    QTest::newRow("a word with a dot at its end") << "done." << false;
    QTest::newRow("another scheme") << "ftp://example.com/file" << false;
    QTest::newRow("a script") << "javascript:alert(1)" << false;
    QTest::newRow("a mail address") << "someone@example.com" << false;
    // After the colon of a host only a number will do. "http" there makes the whole text something
    // other than a link.
    QTest::newRow("a bad port") << "example.com:http/x" << false;
    // Nothing unseen goes out, whichever form the link takes.
    for (const auto& [name, hidden] :
         {std::pair{"ESC", "\x1b"}, std::pair{"BEL", "\x07"}, std::pair{"DEL", "\x7f"},
          std::pair{"C1 CSI", "\xc2\x9b"}, std::pair{"U+202E", "\u202e"}, std::pair{"U+200B", "\u200b"}}) {
        // Three forms for each character, since a link with a blank, one without and one lacking a
        // scheme are each accepted when clean and could be judged by different rules. The bytes in
        // `hidden` are read as UTF-8 when added, so C2 9B becomes the one character U+009B.
        QTest::addRow("%s in a path with a blank", name)
            << QString::fromUtf8("https://example.com/a b") + hidden + "c" << false;
        QTest::addRow("%s in a path", name)
            << QString::fromUtf8("https://example.com/a") + hidden + "c" << false;
        QTest::addRow("%s without a scheme", name)
            << QString::fromUtf8("example.com/a") + hidden + "c" << false;
    }
    // The length is given because the text would otherwise end at the NUL, leaving "a b" as the
    // path, which is accepted above.
    QTest::newRow("NUL in a path with a blank")
        << QString::fromUtf8("https://example.com/a b\0x", 26) << false;
}

void TestEngine::onlyOneLinkLeavesTheClipboard()
{
    QFETCH(QString, text);
    QFETCH(bool, link);
    // toStdString() keeps the full length, so an embedded NUL reaches the check and doesn't cut
    // the text short.
    QCOMPARE(engine::services::IsOneLink(text.toStdString()), link);
}

QTEST_GUILESS_MAIN(TestEngine)
#include "tst_engine.moc"
