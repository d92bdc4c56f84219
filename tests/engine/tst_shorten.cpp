// SPDX-License-Identifier: GPL-3.0-or-later
// The shorten request against a real HTTP server on loopback, through the engine alone.
#include "EngineSupport.h"
#include "TestServer.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <fstream>
#include <thread>

namespace
{

// Doubles as a marker in the rows of answers_data(): answers() spots this value and checks the
// message with SaysGeneralFailure() instead of for equality.
const std::string kWrong = testsupport::kGeneralFailure;

} // namespace

// Each test writes a pref.xml into dir_, builds a Front on that directory and a base address,
// shortens a link, then compares three things: the returned string, the messages gathered in told,
// and what server_ recorded. The server and directory are shared by all tests, so init() has to
// put the server back to a known state before each one.
class TestShorten : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test finds these slots by name: this one runs once before the tests, init() before each
    // test and each data row.
    void initTestCase();
    void init();
    void cleanupTestCase();

    void requestCarriesCredentialsAsHeldAndTrimmedLink();
    void blankLinkIsStillSent();
    // Paired with answers() by the _data suffix; renaming one without the other leaves the test
    // without its rows.
    void answers_data();
    void answers();
    void connectionIsReused();
    void workWhileWaitingRunsOnceBetweenRequestAndAnswer();
    void httpsRedirectsStayOnHttps_data();
    void httpsRedirectsStayOnHttps();

private:
    // An empty base stands for the address of server_; the redirect test passes its own TLS
    // address instead.
    std::unique_ptr<testsupport::Front> MakeFront(const std::string& login, const std::string& apiKey,
                                                  const std::string& base = {},
                                                  const sys::HttpClient::Limits& limits = {});

    TestServer server_;
    QTemporaryDir dir_;
};

void TestShorten::initTestCase()
{
    // A failure in initTestCase() keeps Qt Test from running any test, so the others need not
    // check the server or the directory again.
    QVERIFY(server_.IsListening());
    QVERIFY(dir_.isValid());
}

void TestShorten::cleanupTestCase() {}

void TestShorten::init()
{
    // answers() expects exactly one request per row, which holds only if the record of the row
    // before is gone.
    server_.ClearTargets();
    // Success is the default answer; a test that needs another sets it after this has run.
    server_.SetBody(SuccessAnswer());
}

std::unique_ptr<testsupport::Front> TestShorten::MakeFront(const std::string& login,
                                                           const std::string& apiKey, const std::string& base,
                                                           const sys::HttpClient::Limits& limits)
{
    // The credentials arrive the way they do in the program: from pref.xml, here with the key in the clear.
    const std::string path = dir_.filePath("pref.xml").toStdString();
    // The stream is a temporary, closed and flushed at the end of this statement, so the file is
    // complete before the Front below is built. CDATA lets a login such as a&b=c d stand
    // unescaped; one containing the CDATA end mark would break the file.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << "<settings><login><![CDATA[" << login << "]]></login><apikey><![CDATA[" << apiKey
        << "]]></apikey></settings>";
    return std::make_unique<testsupport::Front>(dir_.path(), base.empty() ? server_.BaseAddress() : base,
                                                limits);
}

void TestShorten::requestCarriesCredentialsAsHeldAndTrimmedLink()
{
    // Both values hold characters that have a meaning in a query, & and =, to show that they are
    // sent unchanged.
    auto front = MakeFront("a&b=c d", "K=1&x");
    QCOMPARE(front->core.GetAccount().login, std::string("a&b=c d"));
    std::string link = "  x  ";
    QCOMPARE(front->Shorten(link), std::string("http://bit.ly/dBPR4i"));
    QVERIFY(front->told.empty());
    // A blank cannot travel raw in a request line; it goes escaped, everything else exactly as held.
    QCOMPARE(server_.LastTarget(),
             std::string("/v3/shorten?login=a&b=c%20d&apiKey=K=1&x&longUrl=x&format=xml"));

    // The tab, blank and line end around the link are trimmed, while the blank inside stays and
    // becomes +, unlike the %20 in the login. The Cyrillic letter goes out as its two UTF-8 bytes,
    // %D0%B6.
    link = "\t http://www.test.com/a b?q=1&r=ж\r\n";
    front->Shorten(link);
    QCOMPARE(server_.LastTarget(),
             std::string("/v3/shorten?login=a&b=c%20d&apiKey=K=1&x&longUrl="
                         "http%3A%2F%2Fwww%2Etest%2Ecom%2Fa+b%3Fq%3D1%26r%3D%D0%B6&format=xml"));
}

void TestShorten::blankLinkIsStillSent()
{
    auto front = MakeFront("", "");
    server_.SetBody(ServiceAnswer("500", "MISSING_ARG_LONGURL", ""));
    // Trims to nothing, yet the request goes out with an empty longUrl, and the refusal shown is
    // the one the service gives.
    std::string link = " \t ";
    QCOMPARE(front->Shorten(link), std::string());
    QCOMPARE(server_.LastTarget(), std::string("/v3/shorten?login=&apiKey=&longUrl=&format=xml"));
    QCOMPARE(front->told.size(), 1u);
    QCOMPARE(front->told[0], std::string("Error: MISSING_ARG_LONGURL"));
}

// A row holds the body served, the string Shorten() must return and the message expected. Result
// and message can both be empty: a 200 that brings no url ends quietly.
void TestShorten::answers_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("result");
    // A plain literal streamed into a row is stored as a QString, which fits this column; the two
    // byte columns need an explicit QByteArray.
    QTest::addColumn<QString>("message"); // empty: no box at all

    const QByteArray ok = "http://bit.ly/dBPR4i";
    QTest::newRow("success") << QByteArray::fromStdString(SuccessAnswer()) << ok << "";
    // The line breaks and indents between elements are text nodes too and must not disturb the
    // lookup.
    QTest::newRow("indented success")
        << QByteArray("<?xml version=\"1.0\"?>\n<response>\n  <status_code>200</status_code>\n"
                      "  <status_txt>OK</status_txt>\n  <data>\n    <url>http://bit.ly/dBPR4i</url>\n"
                      "  </data>\n</response>\n")
        << ok << "";
    // The status decides: a url that comes with a 403 is not returned.
    QTest::newRow("403 with data") << QByteArray::fromStdString(
                                          ServiceAnswer("403", "RATE_LIMIT_EXCEEDED",
                                                        "<data><url>http://bit.ly/x</url></data>"))
                                   << QByteArray() << "Error: RATE_LIMIT_EXCEEDED";
    QTest::newRow("500 empty data") << QByteArray::fromStdString(
                                           ServiceAnswer("500", "INVALID_URI", "<data/>"))
                                    << QByteArray() << "Error: INVALID_URI";
    QTest::newRow("500 no data") << QByteArray::fromStdString(ServiceAnswer("500", "MISSING_ARG_LOGIN", ""))
                                 << QByteArray() << "Error: MISSING_ARG_LOGIN";
    QTest::newRow("503") << QByteArray::fromStdString(ServiceAnswer("503", "UNKNOWN_ERROR", "<data/>"))
                         << QByteArray() << "Error: UNKNOWN_ERROR";
    // The prefix is shown alone, trailing blank included, so this row still expects a message.
    QTest::newRow("error without status_txt")
        << QByteArray("<response><status_code>500</status_code></response>") << QByteArray() << "Error: ";
    QTest::newRow("status_txt escaped and markup-like")
        << QByteArray("<response><status_code>500</status_code><status_txt>&lt;b&gt;A &amp; "
                      "B</status_txt></response>")
        << QByteArray() << "Error: <b>A & B";
    QTest::newRow("200 without data")
        << QByteArray("<response><status_code>200</status_code></response>") << QByteArray() << "";
    QTest::newRow("200 with empty url")
        << QByteArray("<response><status_code>200</status_code><data><url/></data></response>")
        << QByteArray() << "";
    // The root's name is not checked, and unknown elements or comments ahead of the status are
    // passed over.
    QTest::newRow("other root name and children first")
        << QByteArray("<answer><x>1</x><!-- c "
                      "--><status_code>200</status_code><data><url>http://u</url></data></answer>")
        << QByteArray("http://u") << "";
    QTest::newRow("first status_code counts")
        << QByteArray("<r><status_code>200</status_code><status_code>500</status_code><data><url>http://u</"
                      "url></data></r>")
        << QByteArray("http://u") << "";
    QTest::newRow("status with leading space")
        << QByteArray("<r><status_code> 200</status_code><data><url>http://u</url></data></r>")
        << QByteArray("http://u") << "";
    // A leading $ marks hexadecimal: C8 is 12 * 16 + 8 = 200.
    QTest::newRow("status in hex")
        << QByteArray("<r><status_code>$C8</status_code><data><url>http://u</url></data></r>")
        << QByteArray("http://u") << "";
    QTest::newRow("status with plus")
        << QByteArray("<r><status_code>+200</status_code><data><url>http://u</url></data></r>")
        << QByteArray("http://u") << "";
    // Blanks are accepted before the number but not after it, so this is no status at all, not a
    // 200.
    QTest::newRow("status with trailing space")
        << QByteArray("<r><status_code>200 </status_code><data><url>http://u</url></data></r>")
        << QByteArray() << QString::fromStdString(kWrong);
    QTest::newRow("status missing") << QByteArray("<r><status_txt>OK</status_txt></r>") << QByteArray()
                                    << QString::fromStdString(kWrong);
    QTest::newRow("status not a number") << QByteArray("<r><status_code>OK</status_code></r>") << QByteArray()
                                         << QString::fromStdString(kWrong);
    // A comment inside the value splits it and spoils the answer, whereas one between elements, as
    // in the row with the other root name, does no harm.
    QTest::newRow("status with a comment")
        << QByteArray("<r><status_code>200<!-- x --></status_code><data><url>http://u</url></data></r>")
        << QByteArray() << QString::fromStdString(kWrong);
    QTest::newRow("url with a child")
        << QByteArray("<r><status_code>200</status_code><data><url><b>u</b></url></data></r>") << QByteArray()
        << QString::fromStdString(kWrong);
    // Text followed by CDATA makes two nodes and is refused; a value that is CDATA alone is
    // accepted, as the next row shows.
    QTest::newRow("status_txt with text and CDATA")
        << QByteArray("<r><status_code>500</status_code><status_txt>a<![CDATA[b]]></status_txt></r>")
        << QByteArray() << QString::fromStdString(kWrong);
    QTest::newRow("url in CDATA")
        << QByteArray(
               "<r><status_code>200</status_code><data><url><![CDATA[http://bit.ly/&x]]></url></data></r>")
        << QByteArray("http://bit.ly/&x") << "";
    QTest::newRow("namespaced answer")
        << QByteArray("<s:response xmlns:s=\"urn:Svc\"><s:status_code>200</s:status_code>"
                      "<s:data><s:url>http://u</s:url></s:data></s:response>")
        << QByteArray("http://u") << "";
    // The root's urn:svc and the status element's URN:SVC count as one namespace; data and url
    // inherit the default one.
    QTest::newRow("namespace compared without case")
        << QByteArray("<response xmlns=\"urn:svc\"><s:status_code xmlns:s=\"URN:SVC\">200</s:status_code>"
                      "<data><url>http://u</url></data></response>")
        << QByteArray("http://u") << "";
    // Without a prefix or a default namespace these children belong to no namespace, so the status
    // is not found, as if it were missing.
    QTest::newRow("children outside the root's namespace")
        << QByteArray("<s:response xmlns:s=\"urn:svc\"><status_code>200</status_code></s:response>")
        << QByteArray() << QString::fromStdString(kWrong);
    // libxml2 reports an undeclared prefix as a namespace error only; the answer is still broken.
    QTest::newRow("undeclared prefix")
        << QByteArray("<r><status_code>200</status_code><data><url>http://u</url></data><x:extra/></r>")
        << QByteArray() << QString::fromStdString(kWrong);
    QTest::newRow("not xml") << QByteArray("<html><body>Bad gateway") << QByteArray()
                             << QString::fromStdString(kWrong);
    QTest::newRow("empty body") << QByteArray() << QByteArray() << QString::fromStdString(kWrong);
    // The entity's file must not end up in the message; the whole answer is refused instead.
    QTest::newRow("external entity")
        << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                      "<r><status_code>500</status_code><status_txt>&x;</status_txt></r>")
        << QByteArray() << QString::fromStdString(kWrong);
    // Each level is ten times the one before: a is 10 characters, b 100, c 1,000 and d 10,000. The
    // expected outcome is the general failure, not a long message.
    QTest::newRow("billion laughs")
        << QByteArray(
               "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">"
               "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
               "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
               "<r><status_code>500</status_code><status_txt>&d;</status_txt></r>")
        << QByteArray() << QString::fromStdString(kWrong);
    // Success that names no web address is no success: nothing of it reaches the box or the clipboard.
    for (const char* link : {"javascript:alert(1)", "file:///etc/passwd", "/relative", "bit.ly/a",
                             "http://bit.ly/a&#13;&#10;rm -rf ~", "http://bit.ly/\xE2\x80\xAEgpj.exe"})
        QTest::newRow(link) << QByteArray("<r><status_code>200</status_code><data><url>") + link +
                                   "</url></data></r>"
                            << QByteArray() << QString::fromStdString(kWrong);
    QTest::newRow("undeclared entity")
        << QByteArray("<r><status_code>500</status_code><status_txt>&x;</status_txt></r>") << QByteArray()
        << QString::fromStdString(kWrong);
}

void TestShorten::answers()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, result);
    QFETCH(QString, message);
    server_.SetBody(body.toStdString());
    auto front = MakeFront("user", "key");
    std::string link = "http://www.test.com";
    QCOMPARE(QByteArray::fromStdString(front->Shorten(link)), result);
    if (message.isEmpty()) {
        QVERIFY(front->told.empty());
    } else {
        // QCOMPARE leaves the function when it fails, so told[0] is not touched while the list is
        // empty.
        QCOMPARE(front->told.size(), 1u);
        // The general failure says its cause on a line of its own; tst_faults holds the causes.
        if (message == QString::fromStdString(kWrong))
            QVERIFY2(testsupport::SaysGeneralFailure(front->told[0]), front->told[0].c_str());
        else
            QCOMPARE(QString::fromStdString(front->told[0]), message);
    }
    // A refused or broken answer is not asked for a second time.
    QCOMPARE(server_.RequestCount(), 1u);
}

// What a caller does while its request waits (the command line opens the history so) runs once the
// request is out and before the answer is read, once; what it throws ends nothing.
void TestShorten::workWhileWaitingRunsOnceBetweenRequestAndAnswer()
{
    // The delay keeps the answer back long enough for the work to run and find answered still
    // false.
    TestServer::Answer slow = TestServer::Json(R"({"ok": true})");
    slow.delay = std::chrono::milliseconds(300);
    server_.SetAnswer(slow);
    sys::HttpClient client;
    sys::HttpClient::Request request;
    request.method = "POST";
    request.url = server_.BaseAddress() + "/x";
    request.body = "{}";
    int ran = 0;
    std::size_t seen = 0;
    bool answered = false;
    // A failed check in here leaves only the lambda, with answered still false, so the
    // QVERIFY(answered) after Perform() fails as well.
    const auto done = [&](const sys::HttpClient::Response* response,
                          const sys::HttpClient::Failure& failure) {
        QVERIFY2(response && response->status == 200, failure.text.c_str());
        answered = true;
    };
    client.WhileNextWaits([&] {
        ++ran;
        // Were the request not out yet, the server would never see it while this waits.
        for (int i = 0; i < 500 && server_.RequestCount() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The wait above ends with the first request, or after about 5 seconds (500 times 10 ms);
        // in that case seen stays 0 and the comparison with 1 fails.
        seen = server_.RequestCount();
        QVERIFY(!answered);
        // The exception must not get out of Perform() or cost the caller its answer; both are
        // checked below.
        throw std::runtime_error("dropped, and said in the log");
    });
    client.Perform(request, done);
    QVERIFY(answered);
    QCOMPARE(ran, 1);
    QCOMPARE(seen, std::size_t(1));
    // Cleared so that the second Perform() has to deliver an answer of its own; ran staying at 1
    // shows that the work was dropped after one use.
    answered = false;
    client.Perform(request, done);
    QVERIFY(answered);
    QCOMPARE(ran, 1);
}

void TestShorten::connectionIsReused()
{
    auto front = MakeFront("user", "key");
    for (int i = 0; i < 5; ++i) {
        std::string link = "http://www.test.com/" + std::to_string(i);
        QCOMPARE(front->Shorten(link), std::string("http://bit.ly/dBPR4i"));
    }
    // The L matters: QCOMPARE wants the same type on both sides.
    QCOMPARE(front->core.GetShortener().ConnectionsOpened(), 1L);
}

void TestShorten::httpsRedirectsStayOnHttps_data()
{
    // "isgd" makes the test write a pref.xml for that service; an empty value takes the
    // MakeFront() route with login and key.
    QTest::addColumn<QString>("service");
    QTest::addColumn<bool>("toPlain");
    QTest::addColumn<bool>("followed");
    // is.gd's request carries nothing of the user's; Bitly v3's carries the login and key in its address.
    QTest::newRow("https to https is followed") << "isgd" << false << true;
    QTest::newRow("https to plain http is not") << "isgd" << true << false;
    // The target here is https on the same server, so only the credentials in the request can be
    // the reason to refuse.
    QTest::newRow("a request with a key follows none") << "" << false << false;
}

void TestShorten::httpsRedirectsStayOnHttps()
{
    QFETCH(QString, service);
    QFETCH(bool, toPlain);
    QFETCH(bool, followed);
    // A certificate for 127.0.0.1 made for this run, trusted by this client alone.
    QString cert, key;
    QVERIFY(testsupport::MakeCertificate(dir_.path(), &cert, &key));
    httplib::SSLServer tls(cert.toLocal8Bit().constData(), key.toLocal8Bit().constData());
    QVERIFY(tls.is_valid());
    // The port is needed before serving starts, because tlsBase and the Location header are built
    // from it.
    const int port = tls.bind_to_any_port("127.0.0.1");
    const std::string plainBase = server_.BaseAddress();
    const std::string tlsBase = "https://127.0.0.1:" + std::to_string(port);
    // Raised on the TLS server's threads and read on the test's, hence atomic.
    std::atomic<int> finalRequests{0};
    for (const char* path : {"/v3/shorten", "/create.php"})
        tls.Get(path, [&](const httplib::Request&, httplib::Response& response) {
            response.status = 302;
            response.set_header("Location", (toPlain ? plainBase : tlsBase) + "/final");
        });
    const std::string made = service == "isgd" ? "https://is.gd/abcde" : "http://bit.ly/dBPR4i";
    tls.Get("/final", [&](const httplib::Request&, httplib::Response& response) {
        ++finalRequests;
        response.set_content(service == "isgd" ? "<output><shorturl>" + made + "</shorturl></output>"
                                               : SuccessAnswer(),
                             "text/xml");
    });
    // Bound and listening already: connections wait in the backlog until the loop accepts them.
    std::thread serving([&] { tls.listen_after_bind(); });

    sys::HttpClient::Limits limits;
    limits.caFile = cert.toStdString();
    std::unique_ptr<testsupport::Front> front;
    if (service == "isgd") {
        std::ofstream(dir_.filePath("pref.xml").toStdString(), std::ios::binary | std::ios::trunc)
            << testsupport::PrefFor("isgd", tlsBase, "", "");
        front = std::make_unique<testsupport::Front>(dir_.path(), tlsBase, limits);
    } else {
        front = MakeFront("user", "key", tlsBase, limits);
    }
    std::string link = "http://www.test.com";
    // Stored, not compared on the spot: a failing QCOMPARE would return while serving is still
    // joinable, and destroying such a thread terminates the program. Checks belong after the join.
    const std::string shortLink = front->Shorten(link);
    // Makes listen_after_bind() return; without it the join below would wait forever.
    tls.stop();
    serving.join();
    if (followed) {
        QCOMPARE(shortLink, made);
    } else {
        QCOMPARE(shortLink, std::string());
        QCOMPARE(front->told.size(), 1u);
        QVERIFY2(testsupport::SaysGeneralFailure(front->told[0]), front->told[0].c_str());
        // A followed redirect would show here if it led to the plain server, and in finalRequests
        // if it led back to the TLS one, so both must be zero.
        QCOMPARE(server_.RequestCount(), 0u);
        QCOMPARE(finalRequests.load(), 0);
    }
}

// Supplies main(). The include after it brings in the meta-object code, needed here because a
// Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestShorten)
#include "tst_shorten.moc"
