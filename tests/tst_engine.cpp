// The shortening engine alone: a QCoreApplication, no widget, no display. This program links only the
// engine, and the `engine_links_no_widgets` entry checks that it stays so.
#include "TestServer.h"
#include "engine/Shortener.h"
#include "system/SysUtils.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QtTest>

namespace
{

TestServer::Answer ShlinkAnswer(const std::string& shortLink)
{
    TestServer::Answer answer;
    answer.contentType = "application/json";
    answer.body = R"({"shortCode":"x","shortUrl":")" + shortLink + R"(","longUrl":"https://example.com/"})";
    return answer;
}

// Turns the callback interface into a blocking call by spinning a local event loop until the
// result arrives. The callback writes to locals by reference, so this must not return while a
// request is pending. When Start declines, the caller gets a default-constructed result.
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
    // The callback may already have run inside Start. Its quit() would then have hit a loop not
    // yet running, which has no effect, and exec() would wait forever.
    if (!done)
        loop.exec();
    return result;
}

} // namespace

class TestEngine : public QObject
{
    Q_OBJECT
private slots:
    void shortensAndReportsEachKindOfOutcome();
    void oneRequestAtATimeReadByTheServiceItWentTo();
    void accountsThatMustSendNothing_data();
    void accountsThatMustSendNothing();

private:
    // Shared by the test functions: the answer set and the requests recorded carry over from one
    // to the next unless reset.
    TestServer server_;
};

void TestEngine::shortensAndReportsEachKindOfOutcome()
{
    // The requests below arrive at server_, so the account's server decides where they go, not
    // this address.
    engine::Shortener shortener("http://127.0.0.1:9");
    const engine::Account account{.apiKey = "K", .service = "shlink", .server = server_.BaseAddress()};
    server_.SetAnswer(ShlinkAnswer("https://sho.rt/a"));
    engine::Result result = Run(shortener, "  https://example.com/a \n", account);
    QVERIFY(result.Ok());
    QCOMPARE(result.shortLink, std::string("https://sho.rt/a"));
    QCOMPARE(server_.Requests().back().Header("X-Api-Key"), std::string("K"));

    TestServer::Answer refused;
    refused.status = 400;
    refused.contentType = "application/problem+json";
    refused.body = R"({"title":"Invalid data","detail":"Provided data is not valid","status":400})";
    server_.SetAnswer(refused);
    result = Run(shortener, "https://example.com/b", account);
    QVERIFY(result.kind == engine::Result::Kind::Refused);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    QVERIFY2(result.message.rfind("Ошибка: ", 0) == 0, result.message.c_str());

    // A 503 with an HTML page counts as Failed with the general message, unlike the 400 above,
    // whose JSON error makes it Refused.
    server_.SetBody("<html>busy</html>", 503);
    result = Run(shortener, "https://example.com/c", account);
    QVERIFY(result.kind == engine::Result::Kind::Failed);
    QCOMPARE(result.message, std::string(engine::kGeneralFailure));
    QVERIFY(!result.detail.empty());
    QVERIFY(result.detail.find("K") == std::string::npos ||
            result.detail.find("X-Api-Key") == std::string::npos);
    // Three requests over one connection: it is kept open even after the error answers.
    QCOMPARE(shortener.ConnectionsOpened(), 1L);
}

void TestEngine::oneRequestAtATimeReadByTheServiceItWentTo()
{
    engine::Shortener shortener("http://127.0.0.1:9");
    engine::Account account{.apiKey = "K", .service = "shlink", .server = server_.BaseAddress()};
    TestServer::Answer slow = ShlinkAnswer("https://sho.rt/slow");
    // Keeps the first request unanswered while Busy() and the second Start are checked.
    slow.delay = std::chrono::milliseconds(500);
    server_.SetAnswer(slow);
    // Drops what earlier tests recorded, so that the count of 1 at the end covers this test alone.
    server_.ClearTargets();
    engine::Result result;
    bool done = false;
    QVERIFY(shortener.Start("https://example.com/1", account, [&](const engine::Result& r) {
        result = r;
        done = true;
    }));
    QVERIFY(shortener.Busy());
    // A busy shortener returns false and does not queue the link, as the final request count
    // confirms.
    QVERIFY(!shortener.Start("https://example.com/2", account, nullptr));
    // The account changes meanwhile (Pref chose Kutt): the answer is still read as Shlink's.
    account.service = "kutt";
    QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
    QVERIFY(result.Ok());
    QCOMPARE(result.shortLink, std::string("https://sho.rt/slow"));
    QCOMPARE(server_.RequestCount(), 1u);
}

void TestEngine::accountsThatMustSendNothing_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("said");
    // %BASE% stands for the test server's address, known only at run time. With a reachable server
    // in the row, a request sent by mistake would be counted.
    QTest::newRow("unknown service") << "tinyurl"
                                     << "%BASE%"
                                     << "K"
                                     << "\"tinyurl\" is not known";
    // Put into a header as it is, this key would end the X-Api-Key line and add a second header,
    // X-Evil.
    QTest::newRow("line break in the key") << "shlink"
                                           << "%BASE%"
                                           << "K\r\nX-Evil: 1"
                                           << "control character";
    QTest::newRow("server without a scheme") << "shlink"
                                             << "127.0.0.1"
                                             << "K"
                                             << "not an http or https address";
    QTest::newRow("self-hosted without a server") << "shlink"
                                                  << ""
                                                  << "K"
                                                  << "needs the address of your server";
}

void TestEngine::accountsThatMustSendNothing()
{
    QFETCH(QString, service);
    QFETCH(QString, server);
    QFETCH(QString, key);
    QFETCH(QString, said);
    server.replace("%BASE%", QString::fromStdString(server_.BaseAddress()));
    server_.ClearTargets();
    engine::Shortener shortener("http://127.0.0.1:9");
    const engine::Account account{
        .apiKey = key.toStdString(), .service = service.toStdString(), .server = server.toStdString()};
    // Problem reports the fault without starting anything; Start must throw with the same fragment
    // in its text.
    QVERIFY(QString::fromStdString(engine::Shortener::Problem(account)).contains(said));
    try {
        // A bad account makes Start throw, whereas a busy shortener makes it return false.
        shortener.Start("https://example.com/", account,
                        [](const engine::Result&) { QFAIL("a request ran"); });
        QFAIL("the request was started");
    } catch (const toolkit::Exception& e) {
        QVERIFY2(QString(e.what()).contains(said), e.what());
    }
    // Runs the event loop for 100 ms, so that a stray request has time to arrive before the count
    // is read.
    QTest::qWait(100);
    QCOMPARE(server_.RequestCount(), 0u);
}

QTEST_GUILESS_MAIN(TestEngine)
#include "tst_engine.moc"
