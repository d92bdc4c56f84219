// SPDX-License-Identifier: GPL-3.0-or-later
// The link services beside Bitly v3, each through the engine as the window drives it, against one loopback
// fake that answers as the real service does: the exact request each one sends, and what every kind of answer
// turns into.
#include "EngineSupport.h"
#include "TestServer.h"
#include "engine/LinkManager.h"
#include "system/SysUtils.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>
#include <ctime>
#include <fstream>

namespace
{

// The link holds a blank, a question mark, an equals sign, an ampersand and a Cyrillic letter, so
// a service that forgets to encode it fails. In is.gd's query the blank becomes "+", "&" becomes
// "%26" and "ж" its two UTF-8 bytes, "%D0%B6".
const std::string kLink = "https://example.com/a b?x=1&y=ж";
// The key holds characters that mean something in a form body, so sending it unencoded would split
// or change the field. It starts with plain letters and a digit because percent-encoding leaves
// those alone: a search for "K3y" finds the key in an address whether or not the rest was encoded.
const std::string kKey = "K3y&=+/secret";

// Splits on "&" and "=" first and decodes afterwards, so an encoded "%26" or "%3D" inside a value
// cannot be taken for a separator. A name sent twice keeps its last value, because QMap::insert
// replaces.
QMap<QString, QString> FormFields(const std::string& body)
{
    QMap<QString, QString> fields;
    for (const QString& pair : QString::fromStdString(body).split('&')) {
        const auto at = pair.indexOf('=');
        // "+" must become a blank before percent-decoding. The other way round, a "%2B" that
        // stands for a real plus would be decoded to "+" and then lost as a blank.
        auto decode = [](QString text) { return QUrl::fromPercentEncoding(text.replace('+', ' ').toUtf8()); };
        fields.insert(decode(pair.left(at)), decode(pair.mid(at + 1)));
    }
    return fields;
}

// A body that does not parse, or whose top level is not an object, comes back as an empty object.
// The comparison that follows then fails on the missing fields.
QJsonObject Json(const std::string& body)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
}

} // namespace

// Qt Test runs each slot once per row of the slot with the same name plus "_data", and calls
// init() before every row. The fake server lives as long as the class, so a row may rely only on
// what init() resets and on the answers it sets itself.
class TestServices : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void requestAsEachServiceExpects_data();
    void requestAsEachServiceExpects();
    void yourlsWithALoginSendsUsernameAndPassword();
    void answers_data();
    void answers();
    void unknownServiceSendsNothing();
    void settingsThatSendNothing_data();
    void settingsThatSendNothing();
    void serverChangedOutsidePrefDoesNotGetTheKey();
    void transportRefusesWhatNoCallerShouldSend_data();
    void transportRefusesWhatNoCallerShouldSend();
    void serverAddresses_data();
    void serverAddresses();
    void shortLinksThatCount_data();
    void shortLinksThatCount();
    void linkFieldsReachTheRequest_data();
    void linkFieldsReachTheRequest();
    void takenKeywordsShowTheServicesText_data();
    void takenKeywordsShowTheServicesText();
    void keywordsOutsideTheServicesRulesSendNothing_data();
    void keywordsOutsideTheServicesRulesSendNothing();
    void bitlyKeywordIsASecondCall();
    void accountTestSendsOneHarmlessRequest_data();
    void accountTestSendsOneHarmlessRequest();
    void accountTestWithoutAKeyOrAServer();
    void linksAreManagedAsEachServiceExpects_data();
    void linksAreManagedAsEachServiceExpects();
    void aBitlyLinkIdNamesOnlyItsLink_data();
    void aBitlyLinkIdNamesOnlyItsLink();

private:
    // Meant to be called when the fake has recorded no request yet, since it ends by expecting
    // exactly one. A failed check inside it returns from this helper alone: the test is marked as
    // failed, but the calling slot carries on.
    void ShortenerRefusesOnItsOwn(const engine::Core& core, const QString& said);
    // The engine with `service` at the fake (plus `path`) confirmed as Pref would, and no pref.xml.
    std::unique_ptr<testsupport::Front> Window(const std::string& service, const std::string& login = {},
                                               const std::string& path = {});
    std::string Shorten(testsupport::Front& front);
    // Shortened with a keyword, title and domain, waited for.
    std::string ShortenWith(testsupport::Front& front, const engine::LinkChoice& choice);

    // One fake for the whole run, so its port stays the same from row to row. What it has recorded
    // carries over unless it is cleared, which is why init() does so before tests that count
    // requests.
    TestServer server_;
    // Held by pointer so that init() can swap in a new directory for every row.
    std::unique_ptr<QTemporaryDir> dir_;
};

// If this check fails, Qt Test skips the remaining slots, so a fake that could not open its port
// shows up as one failure and not as dozens of connection errors.
void TestServices::initTestCase()
{
    QVERIFY(server_.IsListening());
}

void TestServices::init()
{
    // Replacing the pointer deletes the previous directory with its pref.xml, so no row starts
    // with the account an earlier row saved.
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // Both kinds of leftovers have to go: recorded requests would spoil the exact counts the tests
    // compare, and an answer tied to one address would win over the general answer of a later row.
    server_.ClearTargets();
    server_.ForgetAnswersFor();
}

// Puts the account straight into the engine, without reading it from a file. Tests about what a
// pref.xml may hold write the file themselves and build the Front directly.
std::unique_ptr<testsupport::Front> TestServices::Window(const std::string& service, const std::string& login,
                                                         const std::string& path)
{
    // The build's API base points nowhere: every service here must go to its server.
    auto front = std::make_unique<testsupport::Front>(dir_->path(), "http://127.0.0.1:9");
    // The path is appended as it stands, trailing slash included. With "/sub/" the YOURLS request
    // must still arrive at "/sub/yourls-api.php", so the engine has to join the two with a single
    // slash.
    front->Use({login, kKey, service, server_.BaseAddress() + path});
    return front;
}

// Wraps the link in blanks and a line break, as a paste might bring it. The tests compare what was
// sent with the bare link, so the engine has to trim the ends and leave the blank inside alone.
std::string TestServices::Shorten(testsupport::Front& front)
{
    return front.Shorten("  " + kLink + "\n");
}

// Passes the link without blanks around it, so these tests depend on the keyword, title and domain
// alone. An empty result means that no short link came back.
std::string TestServices::ShortenWith(testsupport::Front& front, const engine::LinkChoice& choice)
{
    return front.Shorten(kLink, choice);
}

// The trailing blank in the key headers matters: the test appends the key to whatever follows the
// first ": ". "Authorization: Bearer " leaves "Bearer " plus the key, while "X-Api-Key: " leaves
// the key by itself.
void TestServices::requestAsEachServiceExpects_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("keyHeader"); // the header that carries the key, "" for none
    QTest::newRow("bitly-v4") << "bitly-v4"
                              << "POST"
                              << "/v4/shorten"
                              << "Authorization: Bearer ";
    QTest::newRow("yourls") << "yourls"
                            << "POST"
                            << "/sub/yourls-api.php"
                            << "";
    // The whole target is compared, so this row also pins the order of the parameters and the way
    // is.gd's query is encoded: the dot of the host is expected as "%2E" and the blank as "+".
    QTest::newRow("isgd")
        << "isgd"
        << "GET"
        << "/create.php?format=xml&url=https%3A%2F%2Fexample%2Ecom%2Fa+b%3Fx%3D1%26y%3D%D0%B6"
        << "";
    QTest::newRow("shlink") << "shlink"
                            << "POST"
                            << "/rest/v3/short-urls"
                            << "X-Api-Key: ";
    QTest::newRow("kutt") << "kutt"
                          << "POST"
                          << "/api/v2/links"
                          << "X-API-KEY: ";
}

// Checks the part common to the services first (one request, its method and target, no key in the
// address) and then the body in the form the service takes.
void TestServices::requestAsEachServiceExpects()
{
    QFETCH(QString, service);
    QFETCH(QString, method);
    QFETCH(QString, target);
    QFETCH(QString, keyHeader);
    const std::string id = service.toStdString();
    server_.SetAnswer(testsupport::SuccessFor(id, "https://sho.rt/1"));
    // YOURLS gets a sub-directory to show that an installation below the root of a host is
    // reached. The other services are tested at the root.
    auto front = Window(id, {}, id == "yourls" ? "/sub/" : "");
    QCOMPARE(Shorten(*front), std::string("https://sho.rt/1"));
    QCOMPARE(front->told.size(), 0u);

    const auto requests = server_.Requests();
    QCOMPARE(requests.size(), 1u);
    const TestServer::Recorded& r = requests[0];
    QCOMPARE(QString::fromStdString(r.method), method);
    QCOMPARE(QString::fromStdString(r.target), target);
    // The key never travels in the address of these services.
    QVERIFY(r.target.find("K3y") == std::string::npos);
    // An empty header name means there is no header to check: is.gd is expected to get no key
    // header, and YOURLS proves the key by a signature in the form.
    if (!keyHeader.isEmpty()) {
        const QString name = keyHeader.section(':', 0, 0);
        QCOMPARE(QString::fromStdString(r.Header(name.toStdString())),
                 keyHeader.section(": ", 1) + QString::fromStdString(kKey));
    }
    // The JSON bodies are compared as whole objects, so a field too many fails just as a missing
    // one does. With no keyword, title or domain asked for, nothing may be sent for them, not even
    // as empty strings.
    if (id == "bitly-v4") {
        QCOMPARE(r.Header("Content-Type"), std::string("application/json"));
        QCOMPARE(Json(r.body), (QJsonObject{{"long_url", QString::fromStdString(kLink)}}));
    } else if (id == "shlink") {
        QCOMPARE(Json(r.body),
                 (QJsonObject{{"longUrl", QString::fromStdString(kLink)}, {"findIfExists", true}}));
    } else if (id == "kutt") {
        QCOMPARE(r.Header("Accept"), std::string("application/json"));
        QCOMPARE(Json(r.body), (QJsonObject{{"target", QString::fromStdString(kLink)}, {"reuse", true}}));
    } else if (id == "yourls") {
        // No login: the key is the signature token, and only a time-limited signature of it travels.
        QVERIFY(r.body.find("K3y") == std::string::npos);
        const auto fields = FormFields(r.body);
        QCOMPARE(fields.value("action"), QString("shorturl"));
        QCOMPARE(fields.value("format"), QString("xml"));
        QCOMPARE(fields.value("url"), QString::fromStdString(kLink));
        QCOMPARE(fields.value("hash"), QString("sha256"));
        // A missing or unreadable timestamp gives 0 here and fails the next check. The margin of
        // 600 seconds only has to cover the time between sending and checking.
        const qint64 timestamp = fields.value("timestamp").toLongLong();
        QVERIFY(std::abs(timestamp - qint64(std::time(nullptr))) < 600);
        // The expected signature is the SHA-256, in hex, of the timestamp text followed directly
        // by the key. It is built from the timestamp that was sent, not from the clock, so a
        // second that passes during the test changes nothing.
        QCOMPARE(fields.value("signature"),
                 QString(QCryptographicHash::hash(fields.value("timestamp").toUtf8() +
                                                      QByteArray::fromStdString(kKey),
                                                  QCryptographicHash::Sha256)
                             .toHex()));
        QVERIFY(!fields.contains("username") && !fields.contains("password"));
    }
}

// A login switches YOURLS from the signature to a user name with the key as password, and the two
// ways must not be mixed in one request. The name has Cyrillic letters, blanks and "&" so that the
// form encoding is put to the test as well.
void TestServices::yourlsWithALoginSendsUsernameAndPassword()
{
    server_.SetAnswer(testsupport::SuccessFor("yourls", "http://sho.rt/2"));
    auto front = Window("yourls", "Иван & co");
    QCOMPARE(Shorten(*front), std::string("http://sho.rt/2"));
    const auto fields = FormFields(server_.Requests().at(0).body);
    QCOMPARE(fields.value("username"), QString::fromUtf8("Иван & co"));
    QCOMPARE(fields.value("password"), QString::fromStdString(kKey));
    QVERIFY(!fields.contains("signature"));
}

// Each service gets a success and a refusal in its own format, plus an answer that cannot be read.
// A refusal whose text can be read is quoted after "Error: "; everything else ends in the general
// failure message.
void TestServices::answers_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("result");  // the short link, "" for none
    QTest::addColumn<QString>("message"); // the box, "" for none
    const QString wrong = QString::fromStdString(testsupport::kGeneralFailure);
    const QString json = "application/json";
    const QString xml = "text/xml";
    const QString html = "text/html";
    const QString problem = "application/problem+json";

    // Takes the service's standard successful answer, and replaces its status only when one is
    // given. 0 stands for "as the service answers", so success("bitly-v4", 200) keeps the body and
    // changes nothing but the status.
    auto success = [](const char* id, int status = 0) {
        TestServer::Answer a = testsupport::SuccessFor(id, "https://sho.rt/ok");
        return std::make_tuple(status ? status : a.status, QString::fromStdString(a.contentType),
                               QByteArray::fromStdString(a.body));
    };
    // Unpacks the tuple into the columns in the order they were added above; swapping two of them
    // here would shift the values of all rows. The tuple lets a row write its answer as {status,
    // type, body}.
    auto row = [&](const char* name, const char* id, std::tuple<int, QString, QByteArray> answer,
                   const QString& result, const QString& message) {
        QTest::newRow(name) << id << std::get<0>(answer) << std::get<1>(answer) << std::get<2>(answer)
                            << result << message;
    };
    const QString ok = "https://sho.rt/ok";

    row("bitly-v4 new", "bitly-v4", success("bitly-v4"), ok, "");
    row("bitly-v4 existing", "bitly-v4", success("bitly-v4", 200), ok, "");
    // The answer has both a short code in "message" and a sentence in "description". Here the user
    // is shown the code.
    row("bitly-v4 invalid link", "bitly-v4",
        {400, json,
         R"({"message":"INVALID_ARG_LONG_URL","resource":"bitlinks","description":"The value provided is invalid.","errors":[{"field":"long_url","error_code":"invalid"}]})"},
        "", QString::fromUtf8("Error: INVALID_ARG_LONG_URL"));
    row("bitly-v4 bad token", "bitly-v4",
        {403, json,
         R"({"message":"FORBIDDEN","resource":"bitlinks","description":"You are currently forbidden to access this resource."})"},
        "", QString::fromUtf8("Error: FORBIDDEN"));
    row("bitly-v4 rate limit", "bitly-v4",
        {429, json,
         R"({"message":"RATE_LIMIT_EXCEEDED","resource":"bitlinks","description":"You have exceeded your rate limit."})"},
        "", QString::fromUtf8("Error: RATE_LIMIT_EXCEEDED"));
    row("bitly-v4 unreadable", "bitly-v4", {502, html, "<html><body>Bad gateway"}, "", wrong);
    // Status 200 and well-formed JSON are not enough: the link itself has to be a web address
    // before it is handed on as a result.
    row("bitly-v4 link not a web address", "bitly-v4", {200, json, "{\"link\":\"javascript:alert(1)\"}"}, "",
        wrong);

    row("yourls new", "yourls", success("yourls"), ok, "");
    // The status is 400 and the text says "fail", yet this is a success: the long link was stored
    // before, and its short link comes with the answer. It counts only because no keyword was
    // asked for; takenKeywordsShowTheServicesText has the other case.
    row("yourls existing (1.9.1 to 1.10, HTTP 400)", "yourls",
        {400, xml,
         "<root><status>fail</status><code>error:url</code><message>https://example.com/ already exists in "
         "database (short URL: sho.rt/ok)</message><errorCode>400</errorCode><statusCode>400</statusCode>"
         "<url><keyword>ok</keyword></url><shorturl>https://sho.rt/ok</shorturl></root>"},
        ok, "");
    // The root element is called "result" here and "root" in the other YOURLS answers, so the
    // reader may not insist on one name.
    row("yourls before 1.8 (result root)", "yourls",
        {200, xml, "<result><status>success</status><shorturl>https://sho.rt/ok</shorturl></result>"}, ok,
        "");
    row("yourls invalid link", "yourls",
        {400, xml,
         "<root><status>fail</status><code>error:nourl</code><message>Missing or malformed URL</message>"
         "<errorCode>400</errorCode><statusCode>400</statusCode></root>"},
        "", QString::fromUtf8("Error: Missing or malformed URL"));
    // There is no "status" element in this answer, so the refusal has to be recognised without it
    // and the text still taken from "message".
    row("yourls bad token", "yourls",
        {403, xml,
         "<root><message>Invalid username or "
         "password</message><errorCode>403</errorCode><callback></callback></root>"},
        "", QString::fromUtf8("Error: Invalid username or password"));
    row("yourls rate limit (an HTML page)", "yourls",
        {429, html, "<html><body>Too Many Requests</body></html>"}, "", wrong);
    row("yourls unreadable", "yourls", {200, xml, "<root><status>success"}, "", wrong);

    row("isgd new", "isgd", success("isgd"), ok, "");
    row("isgd invalid link", "isgd",
        {400, xml,
         "<output><errorcode>1</errorcode><errormessage>Please enter a valid URL to "
         "shorten</errormessage></output>"},
        "", QString::fromUtf8("Error: Please enter a valid URL to shorten"));
    // A 502 would usually mean an unreadable gateway page, as in the Bitly row. Here the body is
    // proper XML, so its text is quoted: the body decides what the user sees, not the status.
    row("isgd rate limit", "isgd",
        {502, xml,
         "<output><errorcode>3</errorcode><errormessage>Rate limit exceeded - please wait 1 minute before "
         "trying again</errormessage></output>"},
        "", QString::fromUtf8("Error: Rate limit exceeded - please wait 1 minute before trying again"));
    row("isgd unreadable", "isgd", {503, html, "<html>Service unavailable"}, "", wrong);

    row("shlink new", "shlink", success("shlink"), ok, "");
    row("shlink invalid link", "shlink",
        {400, problem,
         R"({"type":"https://shlink.io/api/error/invalid-data","title":"Invalid data","detail":"Provided data is not valid","status":400,"invalidElements":["longUrl"]})"},
        "", QString::fromUtf8("Error: Provided data is not valid"));
    row("shlink bad key", "shlink",
        {401, problem,
         R"({"type":"https://shlink.io/api/error/invalid-api-key","title":"Invalid API key","detail":"Provided API key does not exist or is invalid.","status":401})"},
        "", QString::fromUtf8("Error: Provided API key does not exist or is invalid."));
    // With no "detail" in the answer, the title is the best text there is. In the two Shlink
    // refusals before this one both are present, and "detail" wins.
    row("shlink rate limit (a title only)", "shlink",
        {429, problem, R"({"title":"Too Many Requests","status":429})"}, "",
        QString::fromUtf8("Error: Too Many Requests"));
    row("shlink unreadable", "shlink", {200, json, "{\"shortUrl\":"}, "", wrong);

    row("kutt new", "kutt", success("kutt"), ok, "");
    row("kutt reused", "kutt", success("kutt", 200), ok, "");
    row("kutt invalid link", "kutt", {400, json, R"({"error":"URL is not valid."})"}, "",
        QString::fromUtf8("Error: URL is not valid."));
    row("kutt bad key", "kutt", {401, json, R"({"error":"API key is not correct."})"}, "",
        QString::fromUtf8("Error: API key is not correct."));
    row("kutt rate limit (plain text)", "kutt",
        {429, "text/plain", "Too many requests, please try again later."}, "", wrong);
    row("kutt unreadable", "kutt", {500, json, ""}, "", wrong);

    // A POST carries the key in a header: it is not sent on to wherever a redirect points.
    row("kutt redirect not followed", "kutt", {302, html, ""}, "", wrong);
}

// Plays one answer to one request and checks three things: the short link, the message shown and
// the number of requests. The count of one also shows that a refusal is not tried again.
void TestServices::answers()
{
    QFETCH(QString, service);
    QFETCH(int, status);
    QFETCH(QString, type);
    QFETCH(QByteArray, body);
    QFETCH(QString, result);
    QFETCH(QString, message);
    TestServer::Answer answer;
    answer.status = status;
    answer.contentType = type.toStdString();
    answer.body = body.toStdString();
    // The redirect points at the same fake, so following it would be recorded as a second request
    // and fail the count at the end.
    if (status == 302)
        answer.location = server_.BaseAddress() + "/elsewhere";
    server_.SetAnswer(answer);
    auto front = Window(service.toStdString());
    QCOMPARE(QString::fromStdString(Shorten(*front)), result);
    // At most one message per attempt. This check also guards the lines below it, which read the
    // first message without asking whether there is one.
    QCOMPARE(front->told.size(), message.isEmpty() ? 0u : 1u);
    if (message == QString::fromStdString(testsupport::kGeneralFailure))
        QVERIFY2(testsupport::SaysGeneralFailure(front->told[0]), front->told[0].c_str());
    else if (!message.isEmpty())
        QCOMPARE(QString::fromStdString(front->told[0]), message);
    QCOMPARE(server_.Requests().size(), 1u);
}

// The shortener under the core refuses the account as read on its own, so a caller that skipped the
// core's check still sends nothing; a link it may send, waited for, shows that nothing went before it.
void TestServices::ShortenerRefusesOnItsOwn(const engine::Core& core, const QString& said)
{
    const engine::Account& account = core.GetAccount();
    // Asks for the problem directly, before a request is tried, and expects the same words as in
    // the exception below. The two must agree, because both are compared with one text.
    QVERIFY(QString::fromStdString(engine::Shortener::Problem(account, core.Catalog()).Why()).contains(said));
    engine::Shortener shortener("http://127.0.0.1:9");
    // Start has to throw before it sends. If it returned normally, the QFAIL after it would end
    // the helper; the one inside the callback covers a request that ran and reported back.
    try {
        shortener.Start(kLink, account, [](const engine::Result&) { QFAIL("a request ran"); });
        QFAIL("the request was started");
    } catch (const sys::Exception& e) {
        QVERIFY2(QString(e.what()).contains(said), e.what());
    }
    // is.gd takes no key, so this account is complete with a service and a server. The same
    // shortener sends it, which also shows that a refused account does not leave the object
    // unusable.
    server_.SetAnswer(testsupport::SuccessFor("isgd", "https://is.gd/sent"));
    shortener.ShortenNow("https://example.com/sentinel",
                         engine::Account{.service = "isgd", .server = server_.BaseAddress()});
    QCOMPARE(server_.Requests().size(), 1u);
    QVERIFY2(server_.LastTarget().find("sentinel") != std::string::npos, server_.LastTarget().c_str());
}

// The account comes from a pref.xml on disk here, because Pref itself would not offer a service
// that the catalog does not know.
void TestServices::unknownServiceSendsNothing()
{
    std::ofstream(dir_->filePath("pref.xml").toStdString()) << testsupport::PrefFor("tinyurl", "", "u", "k");
    auto front = std::make_unique<testsupport::Front>(dir_->path(), server_.BaseAddress());
    // Told at start, naming it.
    QCOMPARE(front->told.size(), 1u);
    QVERIFY2(front->told[0].find("\"tinyurl\"") != std::string::npos &&
                 front->told[0].find("Pref") != std::string::npos,
             front->told[0].c_str());
    // Emptied so that the next count covers only what Start says. The refusal has to be repeated
    // when the user tries to shorten, not just at program start.
    front->told.clear();
    // Start returns false when nothing was begun, so there is no completion to wait for and the
    // callback may be null.
    QVERIFY(!front->Start(kLink, nullptr));
    QCOMPARE(front->told.size(), 1u);
    QCOMPARE(server_.Requests().size(), 0u);
    ShortenerRefusesOnItsOwn(front->core, "\"tinyurl\" is not known");
    // The name is kept: a save does not lose what a newer build wrote.
    front->core.Save();
    std::ifstream in(dir_->filePath("pref.xml").toStdString());
    const std::string saved((std::istreambuf_iterator<char>(in)), {});
    QVERIFY2(saved.find("<service>tinyurl</service>") != std::string::npos, saved.c_str());
}

void TestServices::settingsThatSendNothing_data()
{
    // pref.xml as a hand, a script or an older build may have written it. Each is refused at start with
    // a message and sends nothing, although Pref would never have accepted it.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("said");
    // A Kutt account with two gaps: "%1" for the key and "%2" for the server. The words between
    // percent signs are left for the test to fill in with the fake's address and port.
    const QString kutt = "<settings><login></login><apikey>%1</apikey><service>kutt</service>"
                         "<server>%2</server></settings>";
    // "&#13;&#10;" are character references, which an XML reader turns into a real carriage return
    // and line feed. In a header these would end the key's line and start a second header, so the
    // account has to be refused as a whole.
    QTest::newRow("key with a line break")
        << kutt.arg("abc&#13;&#10;X-Injected: yes", "%SERVER%") << "control character";
    QTest::newRow("key with a NUL-like control") << kutt.arg("abc&#9;def", "%SERVER%") << "control character";
    // YOURLS gets the break in the login and not in the key, so that both fields are known to be
    // checked. The login would travel in the form, but the rule is the same.
    QTest::newRow("login with a line break")
        << "<settings><login>me&#10;X-Evil: 1</login><apikey>K</apikey><service>yourls</service>"
           "<server>%SERVER%</server></settings>"
        << "control character";
    QTest::newRow("server without a scheme") << kutt.arg("K", "127.0.0.1:%PORT%") << "not an http or https";
    QTest::newRow("server with a user part")
        << kutt.arg("K", "http://me:pw@127.0.0.1:%PORT%") << "not an http or https";
    QTest::newRow("server of another scheme")
        << kutt.arg("K", "ftp://127.0.0.1:%PORT%") << "not an http or https";
    QTest::newRow("self-hosted without a server")
        << "<settings><apikey>K</apikey><service>shlink</service></settings>"
        << "needs the address";
}

void TestServices::settingsThatSendNothing()
{
    QFETCH(QString, file);
    QFETCH(QString, said);
    // Filled in here because the fake's port is picked at run time and cannot be written into the
    // table.
    file.replace("%SERVER%", QString::fromStdString(server_.BaseAddress()));
    file.replace("%PORT%", QString::number(server_.Port()));
    std::ofstream(dir_->filePath("pref.xml").toStdString()) << file.toStdString();
    auto front = std::make_unique<testsupport::Front>(dir_->path(), "http://127.0.0.1:9");
    QCOMPARE(front->told.size(), 1u);
    QVERIFY2(QString::fromStdString(front->told[0]).contains(said), front->told[0].c_str());
    // The message may say what is wrong with the key, but must not repeat its text. Otherwise part
    // of the key would end up in a box on the screen.
    QVERIFY2(front->told[0].find("X-Injected") == std::string::npos, front->told[0].c_str());
    front->told.clear();
    QVERIFY(!front->Start(kLink, nullptr));
    QCOMPARE(front->told.size(), 1u);
    QCOMPARE(server_.Requests().size(), 0u);
    ShortenerRefusesOnItsOwn(front->core, said);
}

void TestServices::serverChangedOutsidePrefDoesNotGetTheKey()
{
    // The key is sealed for Kutt at the user's server. Someone who can edit pref.xml, but not read the
    // key, points <server> at their own: the key goes nowhere until the user confirms in Pref.
    TestServer theirs;
    QVERIFY(theirs.IsListening());
    auto front = Window("kutt");
    // Writes the key sealed together with the service and server in use at this moment. The lines
    // below change the address alone and leave the sealed key as it was written.
    front->core.Save();
    const std::string path = dir_->filePath("pref.xml").toStdString();
    std::ifstream in(path);
    std::string file((std::istreambuf_iterator<char>(in)), {});
    const auto at = file.find(server_.BaseAddress());
    // Without this check a file that does not hold the address in plain form would stay unchanged,
    // and the test would go on to examine an account nobody had edited.
    QVERIFY(at != std::string::npos);
    file.replace(at, server_.BaseAddress().size(), theirs.BaseAddress());
    std::ofstream(path, std::ios::trunc) << file;

    // A new Front reads the file again, as a restart of the program would. The one before still
    // has the confirmed account in memory and would notice nothing.
    front = std::make_unique<testsupport::Front>(dir_->path(), "http://127.0.0.1:9");
    QCOMPARE(front->told.size(), 1u);
    QVERIFY2(front->told[0].find("confirm") != std::string::npos &&
                 front->told[0].find(theirs.BaseAddress()) != std::string::npos,
             front->told[0].c_str());
    // The account goes without its key as soon as the server does not match, so code that reads
    // the account later has nothing to send by mistake.
    QCOMPARE(front->core.GetAccount().apiKey, std::string());
    front->told.clear();
    QVERIFY(!front->Start(kLink, nullptr));
    QCOMPARE(front->told.size(), 1u);
    QCOMPARE(theirs.Requests().size(), 0u);

    // The user sees the server in Pref and confirms it with OK: from then on the key goes there.
    front->core.Save();
    front->told.clear();
    // Started once more to show that the confirmation was written to the file and does not just
    // hold for the running program.
    front = std::make_unique<testsupport::Front>(dir_->path(), "http://127.0.0.1:9");
    QVERIFY(front->told.empty());
    // The account had no key after the refusal, yet saving it brought the key back. The engine
    // therefore has to keep the unsealed key aside until the user confirms: clearing it for good
    // would make the user type it in again.
    QCOMPARE(front->core.GetAccount().apiKey, kKey);
    theirs.SetAnswer(testsupport::SuccessFor("kutt", "https://kutt.example/x"));
    QCOMPARE(front->Shorten(kLink), std::string("https://kutt.example/x"));
    QCOMPARE(theirs.Requests().size(), 1u);
}

// These rows go to the HTTP client directly, below the checks the engine makes on an account. They
// pin the last barrier, which has to hold for a caller that builds its own URL or headers.
void TestServices::transportRefusesWhatNoCallerShouldSend_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("error");
    QTest::newRow("no scheme") << "127.0.0.1:%PORT%/x"
                               << "X-Api-Key: K"
                               << "http:// or https://";
    QTest::newRow("scheme libcurl would guess") << "//127.0.0.1:%PORT%/x"
                                                << ""
                                                << "http:// or https://";
    // Both the pair CR LF and a lone LF are covered, since many servers accept either as the end
    // of a header line. Refusing just the pair would let the second row through.
    QTest::newRow("CR LF in a header") << "http://127.0.0.1:%PORT%/x"
                                       << "X-Api-Key: tok\r\nX-Evil: 1"
                                       << "line break";
    QTest::newRow("LF in a header") << "http://127.0.0.1:%PORT%/x"
                                    << "X-Api-Key: tok\nX-Evil: 1"
                                    << "line break";
}

void TestServices::transportRefusesWhatNoCallerShouldSend()
{
    QFETCH(QString, url);
    QFETCH(QString, header);
    QFETCH(QString, error);
    url.replace("%PORT%", QString::number(server_.Port()));
    // Counted relative to the state before the attempt, so the test proves that exactly one
    // request was added: the sentinel, not the refused one.
    const std::size_t before = server_.Requests().size();
    sys::HttpClient client;
    sys::HttpClient::Request request;
    request.url = url.toStdString();
    if (!header.isEmpty())
        request.headers.push_back(header.toStdString());
    try {
        client.Start(request, [](const sys::HttpClient::Response*, const std::string&) {});
        QFAIL("the request was started");
    } catch (const sys::Exception& e) {
        QVERIFY2(QString(e.what()).contains(error), e.what());
    }
    // A refused request must not leave the client marked as busy, or the sentinel below could not
    // be started with it.
    QVERIFY(!client.Busy());
    // A request the same client may send, waited for: whatever was sent before it has arrived by then.
    bool answered = false;
    sys::HttpClient::Request sentinel;
    sentinel.url = server_.BaseAddress() + "/sentinel";
    server_.SetAnswer(TestServer::Answer{});
    // The callback writes to a local variable by reference, so the function has to stay here until
    // it has run. QTRY_VERIFY_WITH_TIMEOUT keeps the event loop turning meanwhile, for up to 30
    // seconds.
    client.Start(sentinel,
                 [&answered](const sys::HttpClient::Response*, const std::string&) { answered = true; });
    QTRY_VERIFY_WITH_TIMEOUT(answered, 30000);
    QCOMPARE(server_.Requests().size(), before + 1);
    QCOMPARE(server_.Requests().back().target, std::string("/sentinel"));
}

void TestServices::serverAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("usable");
    QTest::newRow("https host") << "https://sho.rt" << true;
    QTest::newRow("port and path") << "http://localhost:8080/yourls/" << true;
    QTest::newRow("no scheme") << "sho.rt" << false;
    QTest::newRow("ftp") << "ftp://sho.rt" << false;
    QTest::newRow("query") << "https://sho.rt/?a=1" << false;
    QTest::newRow("user part") << "https://me:pw@sho.rt" << false;
    QTest::newRow("blank inside") << "https://sho rt" << false;
    QTest::newRow("empty") << "" << false;
}

void TestServices::serverAddresses()
{
    QFETCH(QString, address);
    QFETCH(bool, usable);
    QCOMPARE(engine::services::IsServerAddress(address.toStdString()), usable);
}

void TestServices::shortLinksThatCount_data()
{
    // What an answer may hand back as a short link: an http(s) address with a host, nothing else.
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("counts");
    QTest::newRow("https") << "https://sho.rt/x" << true;
    QTest::newRow("upper-case scheme, port") << "HTTP://sho.rt:8080" << true;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("no host") << "http:///x" << false;
    QTest::newRow("scheme only") << "https://" << false;
    QTest::newRow("ftp") << "ftp://sho.rt/x" << false;
    QTest::newRow("blank inside") << "https://sho.rt/a b" << false;
    // The text begins with a perfectly good link, so a check of the start alone would accept it.
    // The whole text has to be looked at, down to the last character.
    QTest::newRow("line break") << "https://sho.rt/x\nhttps://evil" << false;
    QTest::newRow("relative") << "/x" << false;
    // Characters that hide or disguise what a link is (Cc, Cf, Zs, Zl, Zp), wherever they stand.
    QTest::newRow("U+2028 line separator") << QString("https://sho.rt/x") + QChar(0x2028) << false;
    QTest::newRow("U+2029 paragraph separator") << QString("https://sho.rt/") + QChar(0x2029) + "x" << false;
    QTest::newRow("U+0085 next line") << QString("https://sho.rt/x") + QChar(0x85) << false;
    // U+202E makes the text after it run from right to left on the screen: "gpj.exe" is displayed
    // as "exe.jpg", so the link would appear to lead to a picture.
    QTest::newRow("U+202E right-to-left override")
        << QString("http://sho.rt/") + QChar(0x202E) + "gpj.exe" << false;
    QTest::newRow("U+200B zero width space") << QString("https://sho") + QChar(0x200B) + ".rt/x" << false;
    QTest::newRow("U+00A0 no-break space") << QString("https://sho.rt/a") + QChar(0xA0) + "b" << false;
    QTest::newRow("U+3000 ideographic space") << QString("https://sho.rt/") + QChar(0x3000) << false;
    QTest::newRow("DEL") << QString("https://sho.rt/x") + QChar(0x7F) << false;
    // Letters of any script are no disguise: international domains and paths stay short links.
    QTest::newRow("Cyrillic host") << QString::fromUtf8("https://кто.рф/ссылка") << true;
    QTest::newRow("emoji path") << QString::fromUtf8("https://sho.rt/\U0001F600") << true;
}

void TestServices::shortLinksThatCount()
{
    QFETCH(QString, link);
    QFETCH(bool, counts);
    // Takes the link as UTF-8 bytes, so the forbidden characters arrive as sequences of several
    // bytes and have to be decoded before they can be recognised.
    QCOMPARE(engine::services::IsWebAddress(link.toStdString()), counts);
    // Bytes that are no UTF-8 at all are no link either.
    QVERIFY(!engine::services::IsWebAddress("https://sho.rt/\xC3"));
    // "\xC0\xAF" is a slash written in two bytes where one is enough, which UTF-8 forbids. "\xC3"
    // above starts a two-byte character that never comes. Neither depends on the row, so both are
    // simply checked again each time.
    QVERIFY(!engine::services::IsWebAddress("https://sho.rt/\xC0\xAF"));
}

void TestServices::linkFieldsReachTheRequest_data()
{
    // What each service must receive, as its public API documents it: field=value pairs, read from the
    // form or the JSON body (or the query for is.gd); "!field" for a field that must be absent.
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("yourls") << "yourls"
                            << "my-link" << QString::fromUtf8("Заметка & co") << ""
                            << "/yourls-api.php"
                            << QStringList{"keyword=my-link", QString::fromUtf8("title=Заметка & co")};
    QTest::newRow("yourls, nothing asked") << "yourls"
                                           << ""
                                           << ""
                                           << ""
                                           << "/yourls-api.php" << QStringList{"!keyword", "!title"};
    // "findIfExists" turns to false once something is asked for. Left at true, the server could
    // hand back an older short link for the same address, without the slug or title wanted here.
    // The row after this one has it at true, where reuse is welcome.
    QTest::newRow("shlink") << "shlink"
                            << "my slug"
                            << "T"
                            << "s.example"
                            << "/rest/v3/short-urls"
                            << QStringList{"customSlug=my slug", "title=T", "domain=s.example",
                                           "findIfExists=false"};
    QTest::newRow("shlink, nothing asked")
        << "shlink"
        << ""
        << ""
        << ""
        << "/rest/v3/short-urls" << QStringList{"!customSlug", "!title", "!domain", "findIfExists=true"};
    // The names differ from the window's: the keyword travels as "customurl" and the title as
    // "description". "reuse" has to be missing altogether, for the same reason as Shlink's
    // "findIfExists".
    QTest::newRow("kutt") << "kutt"
                          << "my_link-1"
                          << "T"
                          << "k.example"
                          << "/api/v2/links"
                          << QStringList{"customurl=my_link-1", "description=T", "domain=k.example",
                                         "!reuse"};
    QTest::newRow("kutt, nothing asked")
        << "kutt"
        << ""
        << ""
        << ""
        << "/api/v2/links" << QStringList{"!customurl", "!description", "!domain", "reuse=true"};
    QTest::newRow("isgd") << "isgd"
                          << "my_link"
                          << ""
                          << ""
                          << "/create.php" << QStringList{"shorturl=my_link"};
    QTest::newRow("bitly-v4, domain") << "bitly-v4"
                                      << ""
                                      << ""
                                      << "b.example"
                                      << "/v4/shorten" << QStringList{"domain=b.example", "!title"};
    // A title changes the address as well as the body: the link is then made through
    // "/v4/bitlinks" instead of "/v4/shorten".
    QTest::newRow("bitly-v4, title") << "bitly-v4"
                                     << ""
                                     << "T"
                                     << ""
                                     << "/v4/bitlinks" << QStringList{"title=T", "!domain"};
}

void TestServices::linkFieldsReachTheRequest()
{
    QFETCH(QString, service);
    QFETCH(QString, keyword);
    QFETCH(QString, title);
    QFETCH(QString, domain);
    QFETCH(QString, target);
    QFETCH(QStringList, fields);
    const std::string id = service.toStdString();
    server_.SetAnswer(testsupport::SuccessFor(id, "https://sho.rt/kw"));
    auto front = Window(id);
    // The domain is passed as an empty string here, not as an unset option. The rows with
    // "!domain" therefore show that an empty domain is treated as none and leaves no field behind.
    QCOMPARE(ShortenWith(*front, {keyword.toStdString(), title.toStdString(), domain.toStdString()}),
             std::string("https://sho.rt/kw"));
    QVERIFY2(front->told.empty(), front->told.empty() ? "" : front->told[0].c_str());
    const TestServer::Recorded r = server_.Requests().at(0);
    // Only the start is compared, because is.gd carries its fields in the target itself, after
    // "/create.php".
    QVERIFY2(QString::fromStdString(r.target).startsWith(target), r.target.c_str());
    QMap<QString, QString> sent;
    if (id == "yourls") {
        sent = FormFields(r.body);
    } else if (id == "isgd") {
        // QUrlQuery leaves a "+" as it is, unlike FormFields. That is enough for the keyword
        // checked here, but the long link's blank would come out as "+".
        const QUrlQuery query(QUrl(QString::fromStdString(r.target)).query());
        for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded))
            sent.insert(name, value);
    } else {
        const QJsonObject body = Json(r.body);
        for (auto it = body.begin(); it != body.end(); ++it)
            sent.insert(it.key(), it.value().isBool() ? (it.value().toBool() ? "true" : "false")
                                                      : it.value().toVariant().toString());
    }
    // A field that was not sent reads as an empty value, so for "title=T" the comparison fails
    // with "title=" against "title=T" and names the field at fault.
    for (const QString& field : fields) {
        if (field.startsWith('!'))
            QVERIFY2(!sent.contains(field.mid(1)), qPrintable(field));
        else
            QCOMPARE(field.section('=', 0, 0) + "=" + sent.value(field.section('=', 0, 0)), field);
    }
}

// A keyword taken is said in our words first, the service's own quoted after; any other refusal is the
// service's text after "Error: ".
void TestServices::takenKeywordsShowTheServicesText_data()
{
    // The servers' texts speak of "mine" or name no keyword, while the test asks for "mine_1".
    // This shows where each part of the message comes from: the first keyword is the one the user
    // typed, the text in brackets is the service's own.
    QTest::addColumn<QString>("service");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("shown");
    const QString xml = "text/xml", json = "application/json", problem = "application/problem+json";
    QTest::newRow("yourls keyword taken")
        << "yourls" << 400 << xml
        << QByteArray(
               "<root><status>fail</status><code>error:keyword</code><message>Short URL mine already exists "
               "in database or is reserved</message><errorCode>400</errorCode><statusCode>400</statusCode>"
               "</root>")
        << QString::fromUtf8(
               "The keyword mine_1 is taken: choose another (YOURLS: Short URL mine already exists "
               "in database or is reserved)");
    // The long link is stored already under another keyword: not the link that was asked for.
    QTest::newRow("yourls link stored under another keyword")
        << "yourls" << 400 << xml
        << QByteArray(
               "<root><status>fail</status><code>error:url</code><message>https://example.com/ already "
               "exists in database (short URL: sho.rt/old)</message><shorturl>https://sho.rt/old</shorturl>"
               "</root>")
        << QString::fromUtf8(
               "Error: https://example.com/ already exists in database (short URL: sho.rt/old)");
    QTest::newRow("shlink slug taken")
        << "shlink" << 400 << problem
        << QByteArray(
               R"({"type":"https://shlink.io/api/error/non-unique-slug","title":"Invalid custom slug",)"
               R"("detail":"Provided slug \"mine\" is already in use.","status":400,"customSlug":"mine"})")
        << QString::fromUtf8("The keyword mine_1 is taken: choose another (Shlink: Provided slug \"mine\" is "
                             "already in use.)");
    // Kutt's refusal comes with status 500 in this row and 409 in the next, and both must give the
    // same message. The status alone therefore cannot tell a taken keyword from a fault on the
    // server.
    QTest::newRow("kutt keyword taken (500)")
        << "kutt" << 500 << json << QByteArray(R"({"error":"Custom URL is already in use."})")
        << QString::fromUtf8(
               "The keyword mine_1 is taken: choose another (Kutt: Custom URL is already in use.)");
    QTest::newRow("kutt keyword taken (409)")
        << "kutt" << 409 << json << QByteArray(R"({"error":"Custom URL is already in use."})")
        << QString::fromUtf8(
               "The keyword mine_1 is taken: choose another (Kutt: Custom URL is already in use.)");
    QTest::newRow("isgd keyword taken")
        << "isgd" << 400 << xml
        << QByteArray(
               "<?xml version=\"1.0\" encoding=\"utf-8\"?><output><errorcode>2</errorcode><errormessage>The "
               "shortened URL you picked already exists, please choose another.</errormessage></output>")
        << QString::fromUtf8(
               "The keyword mine_1 is taken: choose another (is.gd: The shortened URL you picked "
               "already exists, please choose another.)");
}

void TestServices::takenKeywordsShowTheServicesText()
{
    QFETCH(QString, service);
    QFETCH(int, status);
    QFETCH(QString, type);
    QFETCH(QByteArray, body);
    QFETCH(QString, shown);
    TestServer::Answer answer;
    answer.status = status;
    answer.contentType = type.toStdString();
    answer.body = body.toStdString();
    server_.SetAnswer(answer);
    auto front = Window(service.toStdString());
    // "mine_1" has six characters, letters, a digit and an underscore, so it passes the rules for
    // is.gd (5 to 30) and Kutt (1 to 64) and really reaches the server. The result must be empty
    // even when the answer holds a short link, because that link does not have the keyword asked
    // for.
    QCOMPARE(ShortenWith(*front, {"mine_1", "", std::nullopt}), std::string());
    QCOMPARE(front->told.size(), 1u);
    QCOMPARE(QString::fromStdString(front->told[0]), shown);
}

void TestServices::keywordsOutsideTheServicesRulesSendNothing_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("said");
    // "abcd" has four characters, one fewer than is.gd's minimum of five. The next row is long
    // enough with six, and fails on its dash instead.
    QTest::newRow("is.gd, too short") << "isgd"
                                      << "abcd"
                                      << ""
                                      << "5 to 30";
    QTest::newRow("is.gd, a dash") << "isgd"
                                   << "ab-cde"
                                   << ""
                                   << "5 to 30";
    QTest::newRow("kutt, a blank") << "kutt"
                                   << "my link"
                                   << ""
                                   << "1 to 64";
    QTest::newRow("kutt, a slash") << "kutt"
                                   << "a/b"
                                   << ""
                                   << "1 to 64";
    // A title is free text, but still may not hold control characters. The row has no keyword, so
    // that the title alone is the reason for the refusal.
    QTest::newRow("line break in a title") << "shlink"
                                           << ""
                                           << "a\r\nX-Evil: 1"
                                           << "control character";
    // An empty service name stands for Bitly v3, the service used when none is named.
    QTest::newRow("bitly v3 takes no keyword") << ""
                                               << "mine"
                                               << ""
                                               << "does not take a keyword";
    QTest::newRow("is.gd keeps no title") << "isgd"
                                          << ""
                                          << "T"
                                          << "does not keep a title";
}

void TestServices::keywordsOutsideTheServicesRulesSendNothing()
{
    QFETCH(QString, service);
    QFETCH(QString, keyword);
    QFETCH(QString, title);
    QFETCH(QString, said);
    auto front = Window(service.toStdString());
    server_.ClearTargets();
    // The refusal comes from the engine's own knowledge of the service's rules: the user learns of
    // it at once, without a request.
    QVERIFY(!front->Start(kLink, nullptr, {keyword.toStdString(), title.toStdString(), std::nullopt}));
    QCOMPARE(front->told.size(), 1u);
    QVERIFY2(QString::fromStdString(front->told[0]).contains(said), front->told[0].c_str());
    // Refused before anything started: the engine is idle, with nothing under way to arrive later.
    QVERIFY(!front->core.Busy());
    QCOMPARE(server_.Requests().size(), 0u);
}

void TestServices::bitlyKeywordIsASecondCall()
{
    // The link is made first; the custom back-half then points "domain/keyword" at its id.
    server_.SetAnswer(testsupport::SuccessFor("bitly-v4", "https://bit.ly/x"));
    TestServer::Answer custom;
    custom.status = 200;
    custom.contentType = "application/json";
    custom.body =
        R"({"custom_bitlink":"b.example/mine","bitlink":{"id":"bit.ly/x","link":"https://bit.ly/x"}})";
    // The general answer serves the first call and this one just the second, so both steps can be
    // told apart within one test.
    server_.SetAnswerFor("/v4/custom_bitlinks", custom);
    auto front = Window("bitly-v4");
    QCOMPARE(ShortenWith(*front, {"mine", "", std::string("b.example")}),
             std::string("https://b.example/mine"));
    QVERIFY(front->told.empty());
    auto requests = server_.Requests();
    QCOMPARE(requests.size(), 2u);
    QCOMPARE(requests[1].target, std::string("/v4/custom_bitlinks"));
    // "bitlink_id" is the id from the first answer, a domain and back-half without a scheme. The
    // second call therefore cannot be made before the first has been answered.
    QCOMPARE(Json(requests[1].body),
             (QJsonObject{{"custom_bitlink", "b.example/mine"}, {"bitlink_id", "bit.ly/x"}}));
    QCOMPARE(requests[1].Header("Authorization"), "Bearer " + kKey);

    // A plan without custom back-halves: the link made stays, and the user is told why the keyword is
    // not on it.
    server_.ClearTargets();
    front->told.clear();
    TestServer::Answer refused;
    refused.status = 402;
    refused.contentType = "application/json";
    refused.body = R"({"message":"UPGRADE_REQUIRED","description":"Custom back-halves need a paid plan."})";
    server_.SetAnswerFor("/v4/custom_bitlinks", refused);
    // A refusal of the second step does not undo the first: the plain link is returned and a
    // message is shown as well. This is the one case here where a result and a message come
    // together.
    QCOMPARE(ShortenWith(*front, {"mine", "", std::nullopt}), std::string("https://bit.ly/x"));
    QCOMPARE(front->told.size(), 1u);
    QVERIFY2(front->told[0].find("UPGRADE_REQUIRED (Custom back-halves need a paid plan.)") !=
                     std::string::npos &&
                 front->told[0].find("https://bit.ly/x") != std::string::npos,
             front->told[0].c_str());
    // No domain was chosen this time, so the keyword goes on bit.ly, the domain of the link just
    // made.
    QCOMPARE(Json(server_.Requests().at(1).body).value("custom_bitlink").toString(), QString("bit.ly/mine"));
}

void TestServices::aBitlyLinkIdNamesOnlyItsLink_data()
{
    // The id comes from the server's list of links: whatever it holds, the token goes to that link's
    // own address or nowhere.
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("sent"); // "" for nothing sent
    QTest::newRow("as Bitly gives it") << "bit.ly/3xYz_a-1"
                                       << "PATCH /v4/bitlinks/bit.ly/3xYz_a-1";
    QTest::newRow("a branded domain") << "go.example.com/spring"
                                      << "PATCH /v4/bitlinks/go.example.com/spring";
    // Appended to "/v4/bitlinks/" as it stands, this id would resolve to an address outside it,
    // and the "#" would cut off whatever follows. The token would then go along with a request for
    // something else entirely.
    QTest::newRow("climbing the path") << "bit.ly/../../../v4/admin/wipe?all=1#"
                                       << "";
    // "%2e%2e" is ".." once decoded, so a check that looks for dots alone would miss it.
    QTest::newRow("an encoded climb") << "bit.ly/%2e%2e"
                                      << "";
    QTest::newRow("a query") << "bit.ly/x?admin=1"
                             << "";
    QTest::newRow("no back-half") << "bit.ly/"
                                  << "";
    QTest::newRow("no domain") << "/x"
                               << "";
}

void TestServices::aBitlyLinkIdNamesOnlyItsLink()
{
    QFETCH(QString, id);
    QFETCH(QString, sent);
    server_.ClearTargets();
    server_.SetAnswer(TestServer::Json("{}"));
    const engine::Account account{.apiKey = kKey, .service = "bitly-v4", .server = server_.BaseAddress()};
    // The id is set apart from the short link on purpose. In the branded row the short link is on
    // bit.ly, yet the request must name go.example.com: a stored id takes precedence over the
    // short link.
    engine::HistoryEntry entry{
        1, 1, "https://example.com/old", "https://bit.ly/3xYz", "bitly-v4", server_.BaseAddress()};
    entry.linkId = id.toStdString();
    engine::LinkManager manager("http://127.0.0.1:9", {}, engine::services::BuiltInCatalog(), true);
    engine::LinkManager::Outcome outcome;
    // Delete is used because for Bitly it is a PATCH on the link's own address, where the id
    // becomes part of the path. The outcome is read straight after the call, so the callback has
    // to have run by the time Delete returns.
    manager.Delete(entry, account, [&](const auto& o) { outcome = o; });
    // Success and sending go together: an id that is refused has to be reported as an error, not
    // silently skipped as though the link were gone.
    QCOMPARE(outcome.ok, !sent.isEmpty());
    QStringList targets;
    for (const auto& request : server_.Requests())
        targets << QString::fromStdString(request.method + " " + request.target);
    QCOMPARE(targets, sent.isEmpty() ? QStringList() : QStringList{sent});
    if (sent.isEmpty())
        QVERIFY2(outcome.error.find("not a domain and a back-half") != std::string::npos,
                 outcome.error.c_str());
}

// Defines main() and the application object whose event loop the waiting macros need. The slots
// defined further down run all the same, since Qt finds them through the class declaration and not
// by their place in the file.
QTEST_MAIN(TestServices)
#include "tst_services.moc"

void TestServices::accountTestSendsOneHarmlessRequest_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("says");
    QTest::addColumn<QString>("request"); // the method and the start of the target

    const QString worked = "It works: the server answered and accepted the key";
    // The number of domains is read from the answer and put into words: two give "(2 domains)",
    // one gives "(1 domain)" in Bitly's row and an empty list gives "(no domains of its own)" in
    // Kutt's.
    QTest::newRow("Shlink's domains")
        << "shlink" << 200 << R"({"domains":{"data":[{"domain":"a.example"},{"domain":"b.example"}]}})"
        << true << worked + " (2 domains)"
        << "GET /rest/v3/domains";
    QTest::newRow("Kutt's user") << "kutt" << 200 << R"({"email":"a@b.example","domains":[]})" << true
                                 << worked + " (no domains of its own)"
                                 << "GET /api/v2/users";
    QTest::newRow("Bitly's branded domains")
        << "bitly-v4" << 200 << R"({"bsds":["brand.example"]})" << true << worked + " (1 domain)"
        << "GET /v4/bsds";
    // YOURLS sends its totals as text, "5" and not 5, so the number has to be read from a string
    // as well.
    QTest::newRow("YOURLS's totals")
        << "yourls" << 200 << R"({"db-stats":{"total_links":"5","total_clicks":"12"},"statusCode":200})"
        << true << worked + " (5 links on the server)"
        << "POST /yourls-api.php";
    // is.gd has no key to check, so the message promises no more than that the server answers.
    // "%1" is replaced by the fake's port when the test runs.
    QTest::newRow("is.gd is only reached")
        << "isgd" << 200 << "<html></html>" << true << "The server at 127.0.0.1:%1 answers"
        << "GET /";
    QTest::newRow("a key refused") << "shlink" << 401 << R"({"detail":"Invalid API key"})" << false
                                   << "The server answered 401: the key was not accepted"
                                   << "GET /rest/v3/domains";
    QTest::newRow("a signature refused")
        << "yourls" << 403 << R"({"message":"Please log in","errorCode":403})" << false
        << "The server answered 403: the key was not accepted"
        << "POST /yourls-api.php";
    QTest::newRow("no such service there")
        << "kutt" << 404 << "<html>Not Found</html>" << false
        << "The server answered 404: there is no such service at that address — is the server address right?"
        << "GET /api/v2/users";
    QTest::newRow("a fault on the server")
        << "shlink" << 500 << "" << false << "The server answered 500: a fault on the server"
        << "GET /rest/v3/domains";
    QTest::newRow("a redirect, not followed with the key")
        << "kutt" << 302 << "" << false
        << "The server answered 302, a redirect that is not followed — is the server address right (http or "
           "https)?"
        << "GET /api/v2/users";
    // A status of 200 proves little: a web server at a mistyped address answers so too. The body
    // has to be what the service would send before the check may report success.
    QTest::newRow("another program's page") << "shlink" << 200 << "<html>welcome</html>" << false
                                            << "The answer is not one this service gives: the address may be "
                                               "another service's"
                                            << "GET /rest/v3/domains";
}

void TestServices::accountTestSendsOneHarmlessRequest()
{
    QFETCH(QString, service);
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(bool, ok);
    QFETCH(QString, says);
    QFETCH(QString, request);
    TestServer::Answer answer = TestServer::Json(body.toStdString(), status);
    // Set for all rows, although it matters only for the 302. If that redirect were followed, the
    // fake would record two requests.
    answer.location = server_.BaseAddress() + "/elsewhere";
    server_.SetAnswer(answer);
    engine::AccountCheck check("http://127.0.0.1:9");
    const engine::Account account{
        .apiKey = kKey, .service = service.toStdString(), .server = server_.BaseAddress()};
    // An optional tells "not reported yet" from a reported failure, which a plain Outcome could
    // not do. QTRY_VERIFY then waits for it to be filled.
    std::optional<engine::AccountCheck::Outcome> outcome;
    check.Run(account, [&](const engine::AccountCheck::Outcome& o) { outcome = o; });
    QTRY_VERIFY(outcome);
    // QString::arg replaces "%1" where a text has it; texts without it come back unchanged, so one
    // line does for all rows.
    QCOMPARE(QString::fromStdString(outcome->text), says.arg(server_.Port()));
    QCOMPARE(outcome->ok, ok);
    QCOMPARE(outcome->failure == engine::Failure::None, ok);
    // One request, to the account's own server, and the key never in its address or written out.
    const auto requests = server_.Requests();
    QCOMPARE(requests.size(), 1u);
    QVERIFY2(QString::fromStdString(requests[0].method + " " + requests[0].target).startsWith(request),
             requests[0].target.c_str());
    QVERIFY(requests[0].target.find("K3y") == std::string::npos);
    QVERIFY(requests[0].body.find(kKey) == std::string::npos);
    // The account handed over does have a key, even for is.gd. It must not be sent to a service
    // that has no use for it.
    if (service == "isgd")
        QVERIFY(requests[0].headers.size() < 8 && requests[0].Header("Authorization").empty());
}

void TestServices::accountTestWithoutAKeyOrAServer()
{
    engine::AccountCheck check("http://127.0.0.1:9");
    std::optional<engine::AccountCheck::Outcome> outcome;
    // The outcome is emptied before each run, so the second check cannot pass on what the first
    // one left behind.
    auto run = [&](const engine::Account& account) {
        outcome.reset();
        check.Run(account, [&](const engine::AccountCheck::Outcome& o) { outcome = o; });
        QTRY_VERIFY(outcome);
    };
    // No key yet: nothing sent, and the answer says where the key comes from.
    run({.service = "shlink", .server = server_.BaseAddress()});
    // The text has two parts: what is missing, and the hint on where this service's keys are made.
    // A user without a key is thus told the next step, not just the fault.
    QCOMPARE(QString::fromStdString(outcome->text),
             QString("There is no key to test yet — On the Shlink server: shlink api-key:generate"));
    QCOMPARE(server_.RequestCount(), 0u);
    // Nobody listening: the cause, as a failed link would name it.
    run({.apiKey = kKey, .service = "kutt", .server = "http://127.0.0.1:9"});
    QVERIFY(!outcome->ok);
    QCOMPARE(outcome->failure, engine::Failure::Connect);
    QCOMPARE(QString::fromStdString(outcome->text),
             QString("Could not reach 127.0.0.1:9 (connection refused) — is the server running?"));
}

void TestServices::linksAreManagedAsEachServiceExpects_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QStringList>("sent"); // each request's method and target
    QTest::addColumn<QStringList>("bodyHas");

    // Three bullets stand in for the password. Sent with an edit, they tell Kutt to keep the one
    // it has; leaving the field out would not say so.
    const QString bullets = QString::fromUtf8("\"password\":\"\u2022\u2022\u2022\"");
    // Pins how the values are translated: 1893456000 seconds becomes "2030-01-01T00:00:00Z", and a
    // limit of 0 visits becomes null, which means no limit. A plain 0 would be a different
    // request.
    QTest::newRow("Shlink: edit") << "shlink"
                                  << "edit"
                                  << "" << QStringList{"PATCH /rest/v3/short-urls/abc"}
                                  << QStringList{R"("title":"T")", R"("tags":["a b","c"])",
                                                 R"("maxVisits":null)",
                                                 R"("validUntil":"2030-01-01T00:00:00Z")"};
    QTest::newRow("Shlink: on its domain")
        << "shlink"
        << "delete"
        << "d.example" << QStringList{"DELETE /rest/v3/short-urls/abc?domain=d%2Eexample"} << QStringList{};
    QTest::newRow("Shlink: list")
        << "shlink"
        << "list"
        << "" << QStringList{"GET /rest/v3/short-urls?page=1&itemsPerPage=100&orderBy=dateCreated-DESC"}
        << QStringList{};
    // The address uses the link's id, "3f1c-uuid", and not its keyword "abc", because Kutt manages
    // links by id.
    QTest::newRow("Kutt: edit keeps the password")
        << "kutt"
        << "edit-kutt"
        << "" << QStringList{"PATCH /api/v2/links/3f1c-uuid"}
        << QStringList{R"("target":"https://example.com/new")", bullets};
    QTest::newRow("Kutt: delete") << "kutt"
                                  << "delete"
                                  << "" << QStringList{"DELETE /api/v2/links/3f1c-uuid"} << QStringList{};
    QTest::newRow("Kutt: list") << "kutt"
                                << "list"
                                << "" << QStringList{"GET /api/v2/links?limit=50&skip=0"} << QStringList{};
    QTest::newRow("Bitly: edit") << "bitly-v4"
                                 << "edit-bitly"
                                 << "" << QStringList{"PATCH /v4/bitlinks/127.0.0.1/abc"}
                                 << QStringList{R"({"title":"T","tags":[]})"};
    QTest::newRow("Bitly: delete archives")
        << "bitly-v4"
        << "delete"
        << "" << QStringList{"PATCH /v4/bitlinks/127.0.0.1/abc"} << QStringList{R"({"archived":true})"};
    // Bitly lists links by group, so the group has to be asked for first. "Bg1" in the second
    // address can only come from the first answer, which shows the two are really chained.
    QTest::newRow("Bitly: the group, then its links")
        << "bitly-v4"
        << "list"
        << "" << QStringList{"GET /v4/user", "GET /v4/groups/Bg1/bitlinks?size=50&archived=off&page=1"}
        << QStringList{};
    QTest::newRow("YOURLS: list") << "yourls"
                                  << "list"
                                  << "" << QStringList{"POST /yourls-api.php"}
                                  << QStringList{"action=stats&filter=last&limit=100&start=0"};
}

void TestServices::linksAreManagedAsEachServiceExpects()
{
    QFETCH(QString, service);
    QFETCH(QString, operation);
    QFETCH(QString, domain);
    QFETCH(QStringList, sent);
    QFETCH(QStringList, bodyHas);
    server_.SetAnswer(TestServer::Json("{}"));
    server_.SetAnswerFor("/v4/user", TestServer::Json(R"({"default_group_guid":"Bg1"})"));
    // The question mark keeps this answer for the list: an edit goes to "/bitlinks/" with a slash
    // and gets the general "{}". The answers for Shlink and Kutt are told apart in the same way.
    server_.SetAnswerFor("/bitlinks?", TestServer::Json(R"({"links":[],"pagination":{"next":""}})"));
    server_.SetAnswerFor("short-urls?page", TestServer::Json(R"({"shortUrls":{"data":[],"pagination":{}}})"));
    server_.SetAnswerFor("/api/v2/links?", TestServer::Json(R"({"total":0,"data":[]})"));
    // YOURLS has a single address for everything, so its answer is picked by the action in the
    // form body.
    server_.SetAnswerFor("action=stats", TestServer::Json(R"({"stats":{"total_links":0},"statusCode":200})"));
    const engine::Account account{
        .apiKey = kKey, .service = service.toStdString(), .server = server_.BaseAddress()};
    engine::HistoryEntry entry{1,
                               1,
                               "https://example.com/old",
                               server_.BaseAddress() + "/abc",
                               service.toStdString(),
                               server_.BaseAddress(),
                               "abc",
                               "",
                               domain.toStdString(),
                               service == "kutt" ? "3f1c-uuid" : ""};
    engine::LinkManager manager("http://127.0.0.1:9", {}, engine::services::BuiltInCatalog(), true);
    // A field left unset means "do not touch", which differs from a field set to nothing. In the
    // Bitly edit the empty list of tags is sent as "[]" and clears them, while the expiry is not
    // mentioned at all.
    engine::services::LinkChanges changes;
    if (operation == "edit")
        changes = {.title = "T",
                   .tags = std::vector<std::string>{"a b", "c"},
                   .expires = 1893456000,
                   .maxVisits = 0};
    else if (operation == "edit-kutt")
        changes.longLink = "https://example.com/new";
    else if (operation == "edit-bitly")
        changes = {.title = "T", .tags = std::vector<std::string>{}};
    engine::LinkManager::Outcome outcome;
    if (operation.startsWith("edit"))
        manager.Edit(entry, account, changes,
                     [&](const auto& o, const engine::HistoryEntry&) { outcome = o; });
    else if (operation == "delete")
        manager.Delete(entry, account, [&](const auto& o) { outcome = o; });
    else
        manager.List(account, {}, [&](const auto& o) { outcome = o; });
    // Checked without waiting, so the manager has to finish the whole exchange, both requests of
    // Bitly's list included, before it returns.
    QVERIFY2(outcome.ok, outcome.error.c_str());
    QStringList targets;
    for (const auto& request : server_.Requests()) {
        targets << QString::fromStdString(request.method + " " + request.target);
        // The key with every request, never in its address.
        QVERIFY(!request.Header("X-Api-Key").empty() || !request.Header("Authorization").empty() ||
                request.body.find("signature=") != std::string::npos);
        QVERIFY(request.target.find(kKey) == std::string::npos);
    }
    // Compares the full list in order, so an extra request, a missing one or a changed order
    // fails.
    QCOMPARE(targets, sent);
    // Looks only at the body of the first request, which is enough because the rows that name
    // parts of a body send just one.
    for (const QString& part : bodyHas)
        QVERIFY2(server_.Requests().front().body.find(part.toStdString()) != std::string::npos,
                 server_.Requests().front().body.c_str());
}
