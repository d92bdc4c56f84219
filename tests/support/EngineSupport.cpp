// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineSupport.h"

#include <clocale>
#include <fstream>

#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace testsupport
{

engine::Core::Environment CoreEnvironment(const QString& dir, const std::string& apiBase,
                                          const sys::HttpClient::Limits& limits)
{
    engine::Core::Environment env;
    env.apiBase = apiBase;
    env.settingsPath = (dir + "/pref.xml").toStdString();
    env.protection.useSecretService = false;
    env.protection.keyDirectory = (dir + "/keys").toStdString();
    env.httpLimits = limits;
    return env;
}

Front::Front(const QString& dir, const std::string& apiBase, const sys::HttpClient::Limits& limits)
    : Front(CoreEnvironment(dir, apiBase, limits))
{
}

Front::Front(const engine::Core::Environment& environment) : core(environment)
{
    try {
        for (const engine::Notice& notice : core.Load())
            told.push_back(notice.text);
    } catch (const std::exception& e) {
        told.push_back(e.what());
        failures.push_back(e.what());
    }
}

void Front::Use(engine::Account account)
{
    core.Confirm(std::move(account), true);
}

bool Front::Start(const std::string& link, std::function<void(const std::string&)> whenDone,
                  const engine::LinkChoice& choice)
{
    if (core.Busy())
        return false;
    if (const engine::Refusal refusal = core.SendingProblem(choice)) {
        told.push_back(refusal.text);
        return false;
    }
    engine::LinkChoice asked = choice;
    if (!core.Unanswered(asked).empty()) {
        told.push_back("<a question left unanswered>");
        return false;
    }
    engine::Core::Delivery delivery;
    delivery.deliver = [this, whenDone](const engine::Result& result) {
        failure = result.failure;
        if (whenDone)
            whenDone(result.Ok() ? result.shortLink : std::string());
        if (!result.message.empty())
            told.push_back(result.message);
    };
    delivery.recorded = [this](const engine::Core::Recorded& recorded) {
        for (const std::string* text : {&recorded.notice, &recorded.failure})
            if (!text->empty())
                told.push_back(*text);
    };
    return core.Shorten(link, asked, std::move(delivery));
}

std::string WaitForShortLink(const std::function<bool(const std::function<void(const std::string&)>&)>& start)
{
    // A plain event loop, left the moment the answer is in: no polling delay of its own, so a
    // benchmark measures the request path and not the wait.
    QEventLoop loop;
    bool done = false;
    std::string result = "<no answer in time>";
    if (!start([&](const std::string& shortLink) {
            result = shortLink;
            done = true;
            loop.quit();
        }))
        return "<not sent>";
    if (!done) {
        // A timer of its own, not QTimer::singleShot: that one leaves an object for deleteLater(),
        // which a benchmark without an outer event loop would pile up request after request.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        guard.start(120000);
        loop.exec();
    }
    return result;
}

bool SaysGeneralFailure(const std::string& text)
{
    const std::string head = kGeneralFailure + "\n";
    return text.rfind(head, 0) == 0 && text.size() > head.size();
}

bool MakeCertificate(const QString& dir, QString* cert, QString* key)
{
    *cert = dir + "/cert.pem";
    *key = dir + "/key.pem";
    if (QFile::exists(*cert) && QFile::exists(*key))
        return true;
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                              "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                              "subjectAltName=IP:127.0.0.1", "-keyout", *key, "-out", *cert});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
        qWarning("openssl: %s", openssl.readAllStandardError().constData());
        return false;
    }
    return true;
}

std::string Front::Shorten(const std::string& link, const engine::LinkChoice& choice)
{
    return WaitForShortLink([&](const auto& done) { return Start(link, done, choice); });
}

TestServer::Answer ShlinkLinkFor(const TestServer::Recorded& request)
{
    const std::size_t at = request.body.find("longUrl");
    std::string name = "x";
    if (at != std::string::npos) {
        const std::size_t end = request.body.find('"', at + 10);
        const std::string link = request.body.substr(at + 10, end - at - 10);
        name = link.substr(link.rfind('/') + 1);
    }
    return SuccessFor("shlink", "https://s.example/" + name);
}

TestServer::Answer SuccessFor(const std::string& service, const std::string& shortLink)
{
    TestServer::Answer a;
    if (service.empty() || service == "bitly-v3") {
        a.body = SuccessAnswer(shortLink);
    } else if (service == "bitly-v4") {
        a.status = 201;
        a.contentType = "application/json";
        a.body = R"({"created_at":"2026-12-15T10:00:00+0000","id":"bit.ly/x","link":")" + shortLink +
                 R"(","custom_bitlinks":[],"long_url":"https://example.com/","archived":false,"tags":[],)"
                 R"("deeplinks":[],"references":{"group":"https://api-ssl.bitly.com/v4/groups/B1"}})";
    } else if (service == "yourls") {
        a.body =
            "<root><status>success</status><code></code><message>https://example.com/ added to "
            "database</message><errorCode></errorCode><statusCode>200</statusCode><url><keyword>1</keyword>"
            "<url>https://example.com/</url><title>Example</title><date>2026-12-15 10:00:00</date>"
            "<ip>127.0.0.1</ip></url><title>Example</title><shorturl>" +
            shortLink + "</shorturl></root>";
    } else if (service == "isgd") {
        a.body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<output><shorturl>" + shortLink +
                 "</shorturl></output>";
    } else if (service == "shlink") {
        a.contentType = "application/json";
        a.body = R"({"shortCode":"abc12","shortUrl":")" + shortLink +
                 R"(","longUrl":"https://example.com/","dateCreated":"2026-12-15T10:00:00+00:00",)"
                 R"("tags":[],"meta":{"validSince":null,"validUntil":null,"maxVisits":null},"domain":null,)"
                 R"("title":null,"crawlable":false,"forwardQuery":true})";
    } else if (service == "kutt") {
        a.status = 201;
        a.contentType = "application/json";
        a.body =
            R"({"id":"b5e6c3f0","address":"abc12","banned":false,"password":false,"description":null,)"
            R"("expire_in":null,"target":"https://example.com/","visit_count":0,)"
            R"("created_at":"2026-12-15T10:00:00.000Z","updated_at":"2026-12-15T10:00:00.000Z","link":")" +
            shortLink + R"("})";
    }
    return a;
}

std::string PrefFor(const std::string& service, const std::string& server, const std::string& login,
                    const std::string& apiKey)
{
    std::string pref =
        "<settings><login><![CDATA[" + login + "]]></login><apikey><![CDATA[" + apiKey + "]]></apikey>";
    if (!service.empty())
        pref += "<service>" + service + "</service>";
    if (!server.empty())
        pref += "<server>" + server + "</server>";
    return pref + "</settings>";
}

void SystemMessagesInEnglish()
{
    if (!std::setlocale(LC_MESSAGES, "C.UTF-8"))
        std::setlocale(LC_MESSAGES, "C");
}

long ResidentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

QByteArray Run(const QString& program, const QStringList& args, const QByteArray& input, int timeoutMs)
{
    QProcess p;
    // xwininfo, xprop and xdotool print window names in the locale's encoding, and a test reads them as
    // UTF-8 whatever locale it was started in. Only tools found on PATH: the program under test, run by
    // its path, keeps the caller's locale, so a fault of its own under LANG=C still shows.
    if (!program.contains('/')) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LC_ALL", "C.UTF-8");
        p.setProcessEnvironment(environment);
    }
    p.start(program, args);
    if (!input.isNull()) {
        p.write(input);
        p.closeWriteChannel();
    }
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
    }
    return p.readAllStandardOutput();
}

TestServer::Answer ShlinkList(const TestServer::Recorded& request, int total)
{
    const QUrl url("http://x" + QString::fromStdString(request.target));
    if (!url.path().endsWith("/short-urls"))
        return TestServer::Json(R"({"visitsSummary": {"total": 0}})");
    const int page = std::max(1, QUrlQuery(url).queryItemValue("page").toInt());
    const int pages = (total + 99) / 100;
    QJsonArray data;
    for (int i = (page - 1) * 100; i < std::min(total, page * 100); ++i)
        data.append(QJsonObject{
            {"shortUrl", QString("https://s.io/synced%1").arg(i)},
            {"shortCode", QString("synced%1").arg(i)},
            {"longUrl", QString("https://synced.example.org/page/%1").arg(i)},
            {"dateCreated", QDateTime::fromSecsSinceEpoch(1600000000 + i, Qt::UTC).toString(Qt::ISODate)},
            {"tags", QJsonArray{}},
            {"visitsSummary", QJsonObject{{"total", i % 7}}}});
    const QJsonObject body{{"shortUrls", QJsonObject{{"data", data},
                                                     {"pagination", QJsonObject{{"currentPage", page},
                                                                                {"pagesCount", pages},
                                                                                {"totalItems", total}}}}}};
    return TestServer::Json(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString());
}

} // namespace testsupport
