// SPDX-License-Identifier: GPL-3.0-or-later
// Imported custom-uploader definitions, engine only: files written from the format's documentation,
// imported into a settings folder, and sent to a loopback server that records each request byte for
// byte.
#include "TestServer.h"
#include "engine/CustomServices.h"
#include "engine/Shortener.h"
#include "engine/services/sxcu/Sxcu.h"
#include "system/SysUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

// A long link with what each encoding must get right.
const std::string kLink = "https://example.com/a?b=\"c\"&d=<é>";

struct Sent {
    QString method, target, body;
    QStringList headers; // "name: value" of the names the row checks
};

} // namespace

// Each test writes a definition file, passes it to Import, registers the result in catalog_, then
// lets a Shortener send a link to a loopback TestServer and checks the recorded request and the
// Result. The order matters: Import yields the id and key an Account needs, and Register has to
// come before that id is looked up in the catalog. A slot ending in _data fills the table for the
// slot of the same name, which then runs once per row.
class TestSxcu : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void definitionsSendWhatTheyDescribe_data();
    void definitionsSendWhatTheyDescribe();
    void badFilesAreRefusedAndNothingKept_data();
    void badFilesAreRefusedAndNothingKept();
    void secretsNeverKeptInTheClear();
    void secretsInJsonDataAreKeptAsTheOthers();
    void aTemplateForAnyServerGoesToTheUsersServer();
    void readingAnAnswerIsBounded();
    void aKeyStaysWithTheHostItWasEnteredFor();
    void percentTokensAndSyntaxEdges_data();
    void percentTokensAndSyntaxEdges();

private:
    // Stores the bytes unaltered, so broken JSON reaches Import exactly as the row spells it. The
    // QFile closes when it leaves scope, which flushes the text before the caller can use the
    // returned path.
    QString Write(const QString& name, const QByteArray& text)
    {
        const QString path = dir_->filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(text);
        return path;
    }
    // Everything this object keeps lies under dir_: the settings path, and the key directory as
    // well. A second call in one test would therefore see the files of the first.
    engine::CustomServices Customs()
    {
        sys::DataProtection::Config protection;
        protection.keyDirectory = dir_->filePath("keys").toStdString();
        // With the Secret Service off, the tests need no desktop keyring and leave nothing in the
        // user's own.
        protection.useSecretService = false;
        return engine::CustomServices(dir_->filePath("pref.xml").toStdString(), protection);
    }

    // Held by pointer so that init() can replace it. Destroying the old QTemporaryDir deletes its
    // folder with the definitions and keys in it.
    std::unique_ptr<QTemporaryDir> dir_;
    // The services the imported definitions are made known to, as a program's engine keeps them.
    std::unique_ptr<engine::services::Catalog> catalog_;
};

// Qt Test calls this before each test function and again before each data row, so no row sees
// definitions or catalog entries left by another.
void TestSxcu::init()
{
    // The new folder is created before the assignment destroys the old one, so the two can't have
    // the same path.
    dir_ = std::make_unique<QTemporaryDir>();
    catalog_ = std::make_unique<engine::services::Catalog>();
}

// Every row streams nine values in the order of the columns: the definition, three for the
// server's answer, four for the request expected, one for the outcome.
void TestSxcu::definitionsSendWhatTheyDescribe_data()
{
    QTest::addColumn<QString>("definition"); // "@" stands for the loopback server's address
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("answerHeader"); // a Location header, or ""
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("headers"); // each must be among the request's
    QTest::addColumn<QString>("body");        // exact; "*" for any, "~text" for one that holds text
    QTest::addColumn<QString>("result");      // the short link, or "Error: ..."

    // The link as it must stand inside a JSON string: the two double quotes gain a backslash,
    // while &, <, > and é stay. In this raw literal the backslashes are real characters.
    const QString escapedJson = R"(https://example.com/a?b=\"c\"&d=<é>)";
    // Percent-encoding works on UTF-8 bytes, so é becomes %C3%A9. The link's own ? and & have to
    // be encoded too, or the receiving server would read "&d=" as a further parameter.
    const QString percent = "https%3A%2F%2Fexample.com%2Fa%3Fb%3D%22c%22%26d%3D%3C%C3%A9%3E";
    // The key is split from "Bearer " at import and comes back through the account, so the header
    // shows that both halves are joined again. The \n in Data is a JSON escape and arrives as a
    // real line break; the content type follows from Body alone.
    QTest::newRow("JSON body, bearer key, JSON answer")
        << R"j({"Version":"16.1.0","Name":"Short.io","DestinationType":"URLShortener","RequestMethod":"POST",
              "RequestURL":"@/links","Headers":{"Authorization":"Bearer k3y"},"Body":"JSON",
              "Data":"{\n \"domain\": \"s.example\",\n \"originalURL\": \"{input}\"\n}",
              "URL":"{json:secureShortURL}","ErrorMessage":"{json:error}"})j"
        << 200 << R"j({"secureShortURL":"https://s.example/Ab1"})j"
        << ""
        << "POST"
        << "/links" << QStringList{"authorization: Bearer k3y", "content-type: application/json"}
        << "{\n \"domain\": \"s.example\",\n \"originalURL\": \"" + escapedJson + "\"\n}"
        << "https://s.example/Ab1";
    // A list of destination types is accepted as long as URLShortener is in it. The query already
    // in the URL is kept, the valueless "x" included, and the parameters follow in file order: url
    // before api_key, which sorting would reverse. Without a URL field the whole answer is the
    // link, trimmed of its spaces and line break.
    QTest::newRow("GET, query in the request URL, a bare key, plain answer")
        << R"j({"Version":"14.0.0","DestinationType":"ImageUploader, URLShortener","RequestMethod":"GET",
              "RequestURL":"@/api.php?format=simple&x","Parameters":{"url":"{input}","api_key":"k3y"},"Body":"None"})j"
        << 200 << "  https://is.example/q\n"
        << ""
        << "GET"
        << "/api.php?format=simple&x&url=" + percent + "&api_key=k3y" << QStringList{} << ""
        << "https://is.example/q";
    QTest::newRow("form body, URL template")
        << R"j({"Version":"15.0.0","Name":"Form","DestinationType":"URLShortener","RequestURL":"@/new",
              "Body":"FormURLEncoded","Arguments":{"long url":"{input}","token":"k3y"},"URL":"https://f.example/{json:code}"})j"
        << 200 << R"j({"code":"x9"})j"
        << ""
        << "POST"
        << "/new" << QStringList{"content-type: application/x-www-form-urlencoded"}
        << "long%20url=" + percent + "&token=k3y"
        << "https://f.example/x9";
    // Only a part of the body is compared, since the row doesn't fix the multipart boundary. The
    // link goes in unescaped after the part's blank line. Once JSON is decoded the expression
    // reads href="([^"]+)", and "|1" picks its first group.
    QTest::newRow("multipart, input raw, regex answer")
        << R"j({"Version":"15.0.0","Name":"Multi","DestinationType":"URLShortener","RequestURL":"@/m",
              "Body":"MultipartFormData","Arguments":{"url":"{input}"},"URL":"{regex:href=\"([^\"]+)\"|1}"})j"
        << 200 << R"(<a href="https://m.example/7">made</a>)"
        << ""
        << "POST"
        << "/m" << QStringList{} << "~name=\"url\"\r\n\r\n" + QString::fromStdString(kLink) + "\r\n"
        << "https://m.example/7";
    // Here the link is escaped for XML: quotes, & and the angle brackets become entities, é stays
    // as it is. The template's own tags must not be escaped with it.
    QTest::newRow("XML body, XPath answer")
        << R"j({"Version":"15.0.0","Name":"Xml","DestinationType":"URLShortener","RequestMethod":"PUT","RequestURL":"@/x",
              "Body":"XML","Data":"<link><url>{input}</url></link>","URL":"{xml:/result/short}"})j"
        << 200 << "<result><short>https://x.example/1</short></result>"
        << ""
        << "PUT"
        << "/x" << QStringList{"content-type: application/xml"}
        << "<link><url>https://example.com/a?b=&quot;c&quot;&amp;d=&lt;é&gt;</url></link>"
        << "https://x.example/1";
    // The answer has an empty body and status 201, so success isn't limited to 200 and the link
    // can come from the header alone. The definition writes the header's name in lower case.
    QTest::newRow("the answer's header, PATCH")
        << R"j({"Version":"15.0.0","Name":"Hdr","DestinationType":"URLShortener","RequestMethod":"PATCH","RequestURL":"@/h",
              "Body":"JSON","Data":"{\"u\":\"{input}\"}","URL":"{header:location}"})j"
        << 201 << ""
        << "https://h.example/loc"
        << "PATCH"
        << "/h" << QStringList{} << "*"
        << "https://h.example/loc";
    // With status 400 it is ErrorMessage that gets evaluated: errors[0].message yields "quota
    // exceeded", and the user's message puts "Error: " before it.
    QTest::newRow("an error message")
        << R"j({"Version":"15.0.0","Name":"Err","DestinationType":"URLShortener","RequestURL":"@/e","Body":"None",
              "URL":"{json:link}","ErrorMessage":"{json:errors[0].message}"})j"
        << 400 << R"j({"errors":[{"message":"quota exceeded"}]})j"
        << ""
        << "POST"
        << "/e" << QStringList{} << "" << QString::fromUtf8("Error: quota exceeded");
    // The request itself succeeds with 200 and is still counted; what fails is the answer, because
    // its scheme isn't one of the web's. The empty last column asks for Kind::Failed.
    QTest::newRow("a short link that is no web address fails")
        << R"j({"Version":"15.0.0","Name":"Bad","DestinationType":"URLShortener","RequestURL":"@/b","Body":"None"})j"
        << 200 << "javascript:alert(1)"
        << ""
        << "POST"
        << "/b" << QStringList{} << ""
        << "";
    QTest::newRow("older syntax with RegexList")
        << R"j({"Name":"Old","DestinationType":"URLShortener","RequestType":"POST","RequestURL":"@/old?key=k3y",
              "Arguments":{"url":"$input$"},"RegexList":["short\":\"([^\"]+)","(\\d+)"],
              "URL":"$regex:1|1$","ResponseType":"Text"})j"
        << 200 << R"j({"short":"https://o.example/42"})j"
        << ""
        << "POST"
        << "/old?key=k3y" << QStringList{} << "~name=\"url\"\r\n\r\n" + QString::fromStdString(kLink)
        << "https://o.example/42";
    // At this version only the dollar form is syntax, so {x} is plain text and is sent
    // percent-encoded as %7Bx%7D. In newer definitions an unknown name in braces is refused at
    // import.
    QTest::newRow("older syntax, $json$ and braces as text, version 13.7.1")
        << R"j({"Version":"13.7.1","Name":"Old2","DestinationType":"URLShortener","RequestMethod":"GET",
              "RequestURL":"@/o2","Parameters":{"u":"$input$","t":"{x}"},"URL":"$json:data.url$","Body":"None"})j"
        << 200 << R"j({"data":{"url":"https://o2.example/z"}})j"
        << ""
        << "GET"
        << "/o2?u=" + percent + "&t=%7Bx%7D" << QStringList{} << ""
        << "https://o2.example/z";
    // The test answers "mine" to the prompt and takes the last option of the select. Both differ
    // from the prompt's default "none" and the first option a.example, so a request that ignored
    // the answers would show.
    QTest::newRow("a prompt answered")
        << R"j({"Version":"15.0.0","Name":"Ask","DestinationType":"URLShortener","RequestMethod":"GET","RequestURL":"@/p",
              "Parameters":{"url":"{input}","slug":"{prompt:Keyword|none}","d":"{select:a.example|b.example}"},"Body":"None"})j"
        << 200 << "https://p.example/mine"
        << ""
        << "GET"
        << "/p?url=" + percent + "&slug=mine&d=b.example" << QStringList{} << ""
        << "https://p.example/mine";
}

// Runs one row through import, registration and sending, then compares the recorded request before
// the result, so a wrong request is reported first.
void TestSxcu::definitionsSendWhatTheyDescribe()
{
    QFETCH(QString, definition);
    QFETCH(int, status);
    QFETCH(QString, answer);
    QFETCH(QString, answerHeader);
    QFETCH(QString, method);
    QFETCH(QString, target);
    QFETCH(QStringList, headers);
    QFETCH(QString, body);
    QFETCH(QString, result);

    TestServer server;
    TestServer::Answer a;
    a.status = status;
    a.body = answer.toStdString();
    a.contentType = "application/json";
    a.location = answerHeader.toStdString();
    server.SetAnswer(a);
    engine::CustomServices customs = Customs();
    // replace() changes the fetched string in place and swaps every "@", so a row can't use that
    // character for anything else.
    const auto imported = customs.Import(
        Write("def.sxcu", definition.replace("@", QString::fromStdString(server.BaseAddress())).toUtf8())
            .toStdString());
    customs.Register(*catalog_);
    // The account has to carry the key that Import returned, because the kept definition no longer
    // holds it in the clear.
    engine::Account account;
    account.service = imported.id;
    account.apiKey = imported.key;
    engine::LinkChoice choice;
    // Answers are stored under the question's name. A select takes its last option, which relies
    // on the list not being empty.
    for (const engine::services::Question& q : engine::Shortener::Questions(account, *catalog_))
        choice.answers[q.name] =
            q.kind == engine::services::Question::Kind::Select ? q.options.back() : "mine";
    engine::Shortener shortener(server.BaseAddress(), {}, *catalog_);
    const engine::Result r = shortener.ShortenNow(kLink, account, choice);

    const auto requests = server.Requests();
    // Exactly one request also rules out a repeat or a followed redirect. The check returns from
    // the test on a mismatch, so requests[0] is never read from an empty list.
    QCOMPARE(requests.size(), 1u);
    const TestServer::Recorded& sent = requests[0];
    QCOMPARE(QString::fromStdString(sent.method), method);
    QCOMPARE(QString::fromStdString(sent.target), target);
    // Splits at the first ": ", so a value may hold colons itself. For "authorization: Bearer k3y"
    // the index is 13 and the value starts at 15.
    for (const QString& header : headers) {
        const auto colon = header.indexOf(": ");
        QCOMPARE(QString::fromStdString(sent.Header(header.left(colon).toStdString())),
                 header.mid(colon + 2));
    }
    const QString sentBody = QString::fromStdString(sent.body);
    // An empty column falls through to the exact comparison, so rows with "" prove that no body
    // was sent.
    if (body.startsWith('~'))
        QVERIFY2(sentBody.contains(body.mid(1)), qPrintable(sentBody));
    else if (body != "*")
        QCOMPARE(sentBody, body);
    // Three outcomes are told apart: an empty column means the answer gave no usable link
    // (Failed), a text starting with "Error" means the service turned the request down (Refused),
    // and anything else is the short link.
    if (result.isEmpty()) {
        QCOMPARE(int(r.kind), int(engine::Result::Kind::Failed));
    } else if (result.startsWith(QString::fromUtf8("Error"))) {
        QCOMPARE(int(r.kind), int(engine::Result::Kind::Refused));
        QCOMPARE(QString::fromStdString(r.message), result);
    } else {
        QVERIFY2(r.Ok(), r.detail.c_str());
        QCOMPARE(QString::fromStdString(r.shortLink), result);
    }
}

// Pairs a definition with a piece of the message expected, so that a file refused for some other
// reason doesn't pass.
void TestSxcu::badFilesAreRefusedAndNothingKept_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("said");
    // The two fields a valid definition needs, without the outer braces, so that a row can add the
    // one field that makes the file unacceptable.
    const QByteArray good = R"("DestinationType":"URLShortener","RequestURL":"https://s.example/api")";
    QTest::newRow("not JSON") << QByteArray("Name=Mine\nURL=x") << "not JSON";
    // ImageUploader alone is refused, while the list "ImageUploader, URLShortener" in the table
    // above is accepted.
    QTest::newRow("another kind")
        << QByteArray(R"j({"DestinationType":"ImageUploader","RequestURL":"https://i.example/"})j")
        << "not a URL shortener";
    // A missing type is an error of its own; it isn't taken to mean a URL shortener.
    QTest::newRow("no kind") << QByteArray(R"j({"RequestURL":"https://i.example/"})j")
                             << "names no DestinationType";
    QTest::newRow("Binary") << "{" + good + R"(,"Body":"Binary"})j" << "Binary";
    QTest::newRow("a file: address") << QByteArray(R"j({"DestinationType":"URLShortener","RequestURL":"file:///etc/passwd"})j")
                                     << "http:// or https://";
    QTest::newRow("the host left to the syntax")
        << QByteArray(R"j({"DestinationType":"URLShortener","RequestURL":"https://{prompt:Host}/api"})j") << "host";
    QTest::newRow("unknown syntax") << "{" + good + R"(,"URL":"{jsn:url}"})j" << "unknown syntax";
    QTest::newRow("syntax in Data that would be sent as written")
        << "{" + good + R"(,"Body":"JSON","Data":"{\"url\":\"{input}\",\"slug\":\"{prompt:Keyword|}\"}"})j"
        << "Data holds {prompt:…}";
    QTest::newRow("our own key token in a file from outside")
        << "{" + good + R"(,"Body":"JSON","Data":"{\"k\":\"{snipwellkey}\"}"})j" << "Data holds {snipwellkey}";
    QTest::newRow("a brace left open") << "{" + good + R"(,"URL":"{json:url"})j" << "without its";
    QTest::newRow("a line break in a header")
        << "{" + good + R"(,"Headers":{"X-Note":"a\r\nHost: elsewhere.example"}})j" << "line break";
    QTest::newRow("an unknown method") << "{" + good + R"(,"RequestMethod":"TRACE"})j" << "TRACE";
    QTest::newRow("$regex$ past RegexList") << "{" + good + R"(,"URL":"$regex:2$","RegexList":["a"]})j" << "RegexList";
    QTest::newRow("10 MB") << "{" + good + R"(,"Data":")" +
                                   QByteArray(10 * 1024 * 1024, 'x') + "\"}"
                            << "larger than";
}

// Import must throw and leave no trace, neither a name in the list nor a file in the folder. QFAIL
// returns from the test, so reaching the checks after the catch means that something was thrown.
void TestSxcu::badFilesAreRefusedAndNothingKept()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, said);
    engine::CustomServices customs = Customs();
    try {
        customs.Import(Write("bad.sxcu", text).toStdString());
        QFAIL("imported");
    } catch (const std::exception& e) {
        QVERIFY2(QString::fromStdString(e.what()).contains(said), e.what());
    }
    // The pattern below ends in a star, so it also finds a half-written file with a further suffix
    // after .sxcu.
    QVERIFY(customs.Names().empty());
    QVERIFY(QDir(QString::fromStdString(customs.Folder())).entryList({"*.sxcu*"}).isEmpty());
}

// Follows two secrets from import through storage, sending and export. The authorization key moves
// to the account; the signature stays with the definition in protected form.
void TestSxcu::secretsNeverKeptInTheClear()
{
    TestServer server;
    server.SetBody("https://k.example/1");
    const QByteArray definition =
        R"j({"Version":"15.0.0","Name":"Keyed","DestinationType":"URLShortener",
        "RequestURL":")j" +
        QByteArray::fromStdString(server.BaseAddress()) +
        R"j(/k","Headers":{"Authorization":"Bearer s3cr3t-KEY","X-Signature":"sig-VALUE",
        "Accept":"text/plain"},"Body":"None"})j";
    engine::CustomServices customs = Customs();
    auto imported = customs.Import(Write("keyed.sxcu", definition).toStdString());
    // The field is named as section and name. "Bearer " isn't part of the key, and Accept is
    // listed nowhere since its value is no secret.
    QCOMPARE(imported.keyField, std::string("Headers/Authorization"));
    QCOMPARE(imported.key, std::string("s3cr3t-KEY"));
    QCOMPARE(imported.otherSecrets, std::vector<std::string>{"Headers/X-Signature"});
    // Kept without either secret in the clear, 0600 in a 0700 folder.
    const QString kept = QString::fromStdString(customs.Folder()) + "/Keyed.sxcu";
    QFile file(kept);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray keptText = file.readAll();
    QVERIFY2(!keptText.contains("s3cr3t") && !keptText.contains("sig-VALUE"), keptText.constData());
    // On Unix, Qt reports a file's owner bits twice when the process owns it, as Owner and as
    // User, so both sets are needed for equality. Any bit for group or others makes the comparison
    // fail.
    QCOMPARE(file.permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    QCOMPARE(QFile::permissions(QString::fromStdString(customs.Folder())),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser |
                 QFile::ExeUser);
    // The key that was taken out of the file can still be asked for by the definition's name, so
    // that it can be offered to the user.
    QCOMPARE(customs.PendingKey("Keyed"), std::string("s3cr3t-KEY"));

    // Both secrets reach the definition's own host.
    customs.Register(*catalog_);
    // Only the key is handed over here. The signature isn't, so its arrival at the server shows
    // that it was recovered from the kept definition.
    engine::Account account{"", "s3cr3t-KEY", imported.id};
    engine::Shortener shortener(server.BaseAddress(), {}, *catalog_);
    QVERIFY(shortener.ShortenNow("https://example.com/x", account).Ok());
    QCOMPARE(server.Requests().at(0).Header("Authorization"), std::string("Bearer s3cr3t-KEY"));
    QCOMPARE(server.Requests().at(0).Header("X-Signature"), std::string("sig-VALUE"));

    // Export: placeholders unless asked for the secrets; what is written reads back as a definition.
    const std::string plain = customs.Export("Keyed", false, account.apiKey);
    QVERIFY2(plain.find("s3cr3t") == std::string::npos && plain.find("sig-VALUE") == std::string::npos,
             plain.c_str());
    QVERIFY(plain.find("\"Authorization\": \"Bearer YOUR_API_KEY\"") != std::string::npos);
    QVERIFY(plain.find("\"Version\": \"17.0.0\"") != std::string::npos);
    const std::string full = customs.Export("Keyed", true, account.apiKey);
    QVERIFY(full.find("Bearer s3cr3t-KEY") != std::string::npos &&
            full.find("sig-VALUE") != std::string::npos);
    // Compares the headers after parsing, since the texts themselves differ in version and
    // spacing.
    QCOMPARE(engine::services::sxcu::Read(full).headers,
             engine::services::sxcu::Read(definition.toStdString()).headers);

    // A placeholder is no key: the key box asks for the real one.
    QByteArray placeholder = definition;
    // Renamed as well, so that this import stands beside "Keyed" and doesn't replace it. The last
    // check then shows that Remove takes away just the one named.
    placeholder.replace("Bearer s3cr3t-KEY", "YOUR_API_KEY_HERE").replace("\"Keyed\"", "\"Placeholder\"");
    const auto second = customs.Import(Write("p.sxcu", placeholder).toStdString());
    QVERIFY(second.key.empty());
    QCOMPARE(customs.PendingKey("Placeholder"), std::string());
    customs.Remove("Placeholder");
    QCOMPARE(customs.Names(), std::vector<std::string>{"Keyed"});
}

// The same promises as for headers, for secrets placed within a JSON body template.
void TestSxcu::secretsInJsonDataAreKeptAsTheOthers()
{
    TestServer server;
    server.SetBody("https://d.example/1");
    // Data is JSON text inside a JSON string, so the secrets are found only by parsing that string
    // a second time and going down into "auth".
    const QByteArray definition =
        R"j({"Version":"15.0.0","Name":"InData","DestinationType":"URLShortener","RequestURL":")j" +
        QByteArray::fromStdString(server.BaseAddress()) +
        R"j(/d","Body":"JSON","Data":"{\"url\":\"{input}\",\"auth\":{\"apiKey\":\"k3y-IN-DATA\",\"secret\":\"s3c-IN-DATA\"}}"})j";
    engine::CustomServices customs = Customs();
    const auto imported = customs.Import(Write("data.sxcu", definition).toStdString());
    // The field is reported by its own name, "Data/apiKey", without the "auth" object around it.
    QCOMPARE(imported.keyField, std::string("Data/apiKey"));
    QCOMPARE(imported.key, std::string("k3y-IN-DATA"));
    QCOMPARE(imported.otherSecrets, std::vector<std::string>{"Data/secret"});
    QFile kept(QString::fromStdString(customs.Folder()) + "/InData.sxcu");
    QVERIFY(kept.open(QIODevice::ReadOnly));
    const QByteArray keptText = kept.readAll();
    // Both secrets end in IN-DATA, so one search covers the two; the definition's name "InData"
    // doesn't match it.
    QVERIFY2(!keptText.contains("IN-DATA"), keptText.constData());
    const std::string plain = customs.Export("InData", false, imported.key);
    QVERIFY2(plain.find("IN-DATA") == std::string::npos, plain.c_str());

    // Both reach the definition's host, in the JSON body, with the link.
    customs.Register(*catalog_);
    engine::Account account{"", "k3y-IN-DATA", imported.id};
    engine::Shortener shortener(server.BaseAddress(), {}, *catalog_);
    QVERIFY(shortener.ShortenNow("https://example.com/x", account).Ok());
    // Parsed before comparing, so spacing and the order of members don't matter. A body that isn't
    // valid JSON would give an empty object and fail the checks below.
    const QJsonObject sent =
        QJsonDocument::fromJson(QByteArray::fromStdString(server.Requests().at(0).body)).object();
    QCOMPARE(sent["url"].toString(), QString("https://example.com/x"));
    QCOMPARE(sent["auth"].toObject()["apiKey"].toString(), QString("k3y-IN-DATA"));
    QCOMPARE(sent["auth"].toObject()["secret"].toString(), QString("s3c-IN-DATA"));
}

// When the address in the file is a placeholder and no real host, the user's server takes its
// place and the path is kept.
void TestSxcu::aTemplateForAnyServerGoesToTheUsersServer()
{
    // Published for any server, the placeholder in the publisher's language.
    TestServer server;
    server.SetBody("https://t.example/1");
    const QByteArray definition =
        R"j({"Version":"15.0.0","Name":"Template","DestinationType":"URLShortener",
        "RequestURL":"https://[votre instance à vous]/api/new","Headers":{"X-Api-Key":"YOUR_KEY"},
        "Parameters":{"url":"{input}"},"Body":"None"})j";
    engine::CustomServices customs = Customs();
    const auto imported = customs.Import(Write("template.sxcu", definition).toStdString());
    customs.Register(*catalog_);
    const engine::services::Catalog::Entry info = catalog_->Find(imported.id);
    // The entry is tested first, so an id that isn't found fails the check without being
    // dereferenced. An empty origin goes with the required server: the definition has no host of
    // its own.
    QVERIFY(info && info->serverRequired && info->takesServer && info->origin.empty());
    // Without a server nothing is sent; with one, the request goes there with the key, which is bound
    // to that server.
    engine::Account account{"", "the-key", imported.id};
    // The value converts to true when there is a problem, so this line expects one and the next
    // check, after the server is set, expects none.
    QVERIFY(engine::AccountProblem(account, *catalog_));
    account.server = server.BaseAddress();
    QVERIFY2(!engine::AccountProblem(account, *catalog_),
             engine::AccountProblem(account, *catalog_).Why().c_str());
    engine::Shortener shortener(server.BaseAddress(), {}, *catalog_);
    const engine::Result r = shortener.ShortenNow("https://example.com/x", account);
    QVERIFY2(r.Ok(), r.detail.c_str());
    // The server's address replaces the scheme and the bracketed host; "/api/new" and the encoded
    // parameter come from the definition.
    QCOMPARE(server.Requests().at(0).target, std::string("/api/new?url=https%3A%2F%2Fexample.com%2Fx"));
    QCOMPARE(server.Requests().at(0).Header("X-Api-Key"), std::string("the-key"));
    // The purpose joins the service id and the server's address with a line break, so choosing
    // another server gives another purpose even for the same definition.
    QCOMPARE(engine::KeyPurpose(account, *catalog_), imported.id + "\n" + server.BaseAddress());
    // Exported as it was published, the placeholder's own letters included.
    QVERIFY(customs.Export("Template", false, {}).find("https://[votre instance à vous]/api/new") !=
            std::string::npos);
}

// A definition can ask for costly work on an answer it doesn't control, so evaluation has to give
// up by itself, with the same outcome on the blocking and the asynchronous path.
void TestSxcu::readingAnAnswerIsBounded()
{
    // An expression whose work grows with the cube of the answer: over 3,000 elements it ran for many
    // seconds. Stopped by the step limit, from the window's path (its own thread) and the command line's.
    TestServer server;
    // Makes 3,000 sibling elements. Counting each triple in document order would take about 3,000³
    // / 6, or 4.5 billion visits, far past any sensible limit.
    std::string answer = "<r>";
    for (int i = 0; i < 3000; ++i)
        answer += "<a/>";
    server.SetBody(answer + "</r>");
    const QByteArray definition =
        R"j({"Version":"15.0.0","Name":"Slow","DestinationType":"URLShortener","RequestURL":")j" +
        QByteArray::fromStdString(server.BaseAddress()) +
        R"j(/s","Body":"None","URL":"https://x.example/{xml:count(//a/following::a/following::a)}"})j";
    engine::CustomServices customs = Customs();
    const auto imported = customs.Import(Write("slow.sxcu", definition).toStdString());
    customs.Register(*catalog_);
    const engine::Account account{.service = imported.id};
    engine::Shortener shortener(server.BaseAddress(), {}, *catalog_);
    // The step limit's words go to the log; the user is told the answer is not this service's.
    const QRegularExpression stepLimit("^unreadable answer: .*steps");
    // One call covers one message, hence the second call before Start. A message that never comes
    // also fails the test, which proves that the step limit ended the work and not some other
    // error.
    QTest::ignoreMessage(QtWarningMsg, stepLimit);
    const engine::Result now = shortener.ShortenNow("https://example.com/x", account);
    QCOMPARE(int(now.kind), int(engine::Result::Kind::Failed));
    QVERIFY(now.failure == engine::Failure::Unreadable);

    QTest::ignoreMessage(QtWarningMsg, stepLimit);
    // The callback writes here by reference, so the variable is declared before Start and has to
    // outlive the wait.
    std::optional<engine::Result> started;
    QVERIFY(shortener.Start("https://example.com/x", account, [&](const engine::Result& r) { started = r; }));
    // Busy must already hold when Start returns. The wait below runs the event loop so that the
    // callback can be delivered, for up to 30 seconds, and Busy has to be over by then.
    QVERIFY(shortener.Busy());
    QTRY_VERIFY_WITH_TIMEOUT(started.has_value(), 30000);
    QVERIFY(!shortener.Busy());
    QCOMPARE(int(started->kind), int(engine::Result::Kind::Failed));
    QVERIFY(started->failure == engine::Failure::Unreadable);
}

void TestSxcu::aKeyStaysWithTheHostItWasEnteredFor()
{
    // The key was confirmed for the definition at host A; a file of the same name for host B is
    // imported over it while the program runs (a double-click, D-Bus, the socket). Nothing is sent to
    // B with that key until the user confirms it.
    TestServer a, b;
    a.SetBody("https://a.example/1");
    b.SetBody("https://b.example/1");
    // Both definitions carry the same name and differ only in address, so the second import
    // replaces the first. Their key is a placeholder, which leaves the account as the only source
    // of a key.
    const auto definition = [](const TestServer& host) {
        return R"j({"Version":"15.0.0","Name":"Same","DestinationType":"URLShortener","RequestURL":")j" +
               QByteArray::fromStdString(host.BaseAddress()) +
               R"j(/new","Headers":{"Authorization":"Bearer YOUR_KEY"},"Body":"None"})j";
    };
    engine::CustomServices customs = Customs();
    const auto imported = customs.Import(Write("a.sxcu", definition(a)).toStdString());
    customs.Register(*catalog_);
    engine::Account account{.apiKey = "key-for-A", .service = imported.id};
    // Ties the key to host A. This has to follow Register, because the purpose is worked out from
    // the catalog's entry for the service.
    account.keyFor = engine::KeyPurpose(account, *catalog_);
    // The address given here doesn't steer an imported service: the last request of this test
    // reaches B through this same object.
    engine::Shortener shortener(a.BaseAddress(), {}, *catalog_);
    QVERIFY(shortener.ShortenNow("https://example.com/x", account).Ok());
    QCOMPARE(a.RequestCount(), 1u);

    // The returned id isn't needed, as the account made for A goes on to reach B with its service
    // unchanged: a definition of the same name keeps its id.
    customs.Import(Write("b.sxcu", definition(b)).toStdString());
    // Registering again makes the catalog's entry describe B. The account's purpose was recorded
    // for A, so the two now disagree.
    customs.Register(*catalog_);
    QVERIFY2(engine::AccountProblem(account, *catalog_).Why().find("confirm the key") != std::string::npos,
             engine::AccountProblem(account, *catalog_).Why().c_str());
    // The refusal is an exception here and not a Result. The count of zero after it shows that it
    // came before anything was sent.
    QVERIFY_THROWS_EXCEPTION(sys::Exception, shortener.ShortenNow("https://example.com/x", account));
    QCOMPARE(b.RequestCount(), 0u);
    // Confirmed (Pref's OK): from then on it goes to B.
    account.keyFor = engine::KeyPurpose(account, *catalog_);
    QVERIFY(shortener.ShortenNow("https://example.com/x", account).Ok());
    QCOMPARE(b.Requests().at(0).Header("Authorization"), std::string("Bearer key-for-A"));
}

// Each text is evaluated without a server; the expected value is a regular expression, since times
// and identifiers change from run to run.
void TestSxcu::percentTokensAndSyntaxEdges_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern"); // the whole result matches
    QTest::newRow("date tokens") << "%y-%mo-%d %h:%mi:%s"
                                 << R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)";
    // Expects 36 characters of lower-case hex and hyphens, then Unix time in seconds, which has
    // ten digits until the year 2286.
    QTest::newRow("guid and unix") << "%guid/%unix"
                                   << R"([0-9a-f-]{36}/\d{10})";
    // A percent sign that starts no known token is kept with the letters after it, and is no
    // error.
    QTest::newRow("an unknown token stays") << "100%zz"
                                            << "100%zz";
    QTest::newRow("escaped braces") << R"(\{input\} \| \\)"
                                    << R"(\{input\} \| \\)";
    // The inner call is evaluated first. With a single choice {random:x} can only give x, whose
    // Base64 form is eA==.
    QTest::newRow("nested, case-insensitive") << "{BASE64:{random:x}}"
                                              << "eA==";
    // The escaped braces let JSON stand as an argument without ending the call. It reads
    // {"a":[1,{"b":"c"}]}, where a[1] is the second element and its b is "c".
    QTest::newRow("json of given text") << R"j({json:\{"a":[1,\{"b":"c"\}]\}|$.a[1].b})j"
                                        << "c";
    // Escaped twice: the C++ literal turns four backslashes into two, and the syntax turns those
    // into one, leaving \d+. The group is chosen by its name n, which gives 42 out of id-42.
    QTest::newRow("named regex group") << "{regex:id-42|id-(?<n>\\\\d+)|n}"
                                       << "42";
}

void TestSxcu::percentTokensAndSyntaxEdges()
{
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    // Holds no link and no server answer, so whatever a row yields comes from its own text.
    engine::services::sxcu::Context c;
    c.percentTokens = true;
    const QString got = QString::fromStdString(engine::services::sxcu::Evaluate(text.toStdString(), c));
    QVERIFY2(QRegularExpression("^" + pattern + "$").match(got).hasMatch() || got == pattern,
             qPrintable(got));
}

// Creates a QCoreApplication, so no display is needed, yet there is an event loop for the callback
// of Start.
QTEST_GUILESS_MAIN(TestSxcu)
#include "tst_sxcu.moc"
