// SPDX-License-Identifier: GPL-3.0-or-later
// The request a definition describes, its questions, and the answer read as it says.
#include "engine/services/sxcu/Internal.h"

#include "engine/Account.h"
#include "engine/QueryEncoding.h"
#include "engine/services/ServiceHelpers.h"
#include "system/SysUtils.h"
#include "system/XmlDocument.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>
#include <QtGlobal>
#include <algorithm>
#include <cctype>

namespace engine::services::sxcu
{

namespace detail
{

using sys::Exception;

} // namespace detail

using namespace detail;
using sys::Exception;

namespace
{

// The address with its query: the server's where the file leaves the host to the user.
std::string AddressOf(const Definition& d, Context& c)
{
    std::string url = Evaluate(d.requestUrl, c);
    if (!d.hostPlaceholder.empty()) {
        // Checked as every server address is; the key goes there and nowhere else.
        if (!c.questions && !services::IsServerAddress(c.server))
            throw Exception(d.name + " needs the address of your server (it was published for \"" +
                            d.hostPlaceholder + "\")");
        std::string server = c.server;
        while (!server.empty() && server.back() == '/')
            server.pop_back();
        url = server + url;
    }
    // Names and values whole, percent-encoded: {input} in them is encoded with the rest.
    c.percentTokens = true;
    c.encoding = Encoding::Raw;
    std::string query;
    for (const auto& [name, value] : d.parameters) {
        const std::string v = Evaluate(value, c);
        query += (query.empty() ? "" : "&") + PercentEncode(Evaluate(name, c)) +
                 (v.empty() ? "" : "=" + PercentEncode(v));
    }
    return query.empty() ? url : url + "?" + query;
}

// The headers; true when the file sets a Content-Type of its own that stands.
bool AddHeaders(const Definition& d, Context& c, services::Request& request)
{
    bool contentType = false;
    for (const auto& [name, value] : d.headers) {
        const std::string n = Evaluate(name, c), v = Evaluate(value, c);
        // A line break would start a header of its own (or the body) that the file never named.
        if (HeaderLineProblem(n, v))
            throw Exception("the header " + sys::Printable(n) + " would hold a line break");
        if (EqualNoCase(n, "Content-Type")) {
            if (d.body == "MultipartFormData")
                continue; // only we know the boundary
            contentType = true;
        }
        request.headers.push_back(n + ": " + v);
    }
    return contentType;
}

// The multipart form's body with a boundary of its own; its Content-Type.
std::string MultipartBody(const Definition& d, Context& c, std::string& body)
{
    const std::string boundary = "----snipwell" + QUuid::createUuid().toString(QUuid::Id128).toStdString();
    for (const auto& [name, value] : d.arguments) {
        std::string field = Evaluate(name, c);
        for (char& ch : field)
            if (ch == '"' || ch == '\r' || ch == '\n')
                ch = '_';
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + field + "\"\r\n\r\n" +
                Evaluate(value, c) + "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return "multipart/form-data; boundary=" + boundary;
}

// A JSON or XML body: only {input} and {filename} are replaced in the data, the rest is sent as written;
// in a kept file's data also the key box's key and the values kept sealed.
std::string DataBody(const Definition& d, Context& c, std::string& body)
{
    body = ExpandPercentTokens(d.data);
    const std::string input = Encode(c.input, d.body == "JSON" ? Encoding::Json : Encoding::Xml);
    for (const char* token : {"{input}", "{filename}"}) {
        const std::string t(token), value = t == "{input}" ? input : std::string();
        for (auto at = Lower(body).find(t); at != std::string::npos;
             at = Lower(body).find(t, at + value.size()))
            body.replace(at, t.size(), value);
    }
    // A kept file's secrets in the data: the key box's key, and values kept sealed.
    if (c.sealed) {
        const Encoding encoding = d.body == "JSON" ? Encoding::Json : Encoding::Xml;
        const std::string key = Encode(c.key, encoding);
        for (auto at = body.find(kKeyToken); at != std::string::npos;
             at = body.find(kKeyToken, at + key.size()))
            body.replace(at, kKeyToken.size(), key);
        const std::string sealedStart = "{snipwellsealed:";
        for (auto at = body.find(sealedStart); at != std::string::npos;) {
            const auto end = body.find('}', at);
            if (end == std::string::npos)
                break;
            const std::string field = body.substr(at + sealedStart.size(), end - at - sealedStart.size());
            const std::string value = Encode(c.sealed(field), encoding);
            body.replace(at, end + 1 - at, value);
            at = body.find(sealedStart, at + value.size());
        }
    }
    return d.body == "JSON" ? "application/json" : "application/xml";
}

} // namespace

services::Request BuildRequest(const Definition& d, Context& c)
{
    c.selects = 0;
    c.answer = nullptr;
    services::Request request;
    request.method = d.method;
    c.percentTokens = false;
    c.encoding = Encoding::Url;
    request.url = AddressOf(d, c);
    const bool contentType = AddHeaders(d, c, request);
    // A secret in the headers or the address goes nowhere else: no redirect is followed.
    request.followRedirects =
        d.keyField.empty() && KeyFieldOf(d).empty() && d.data.find("{snipwellsealed:") == std::string::npos;
    for (const Pairs* pairs : {&d.parameters, &d.headers})
        for (const auto& pair : *pairs)
            if (IsSecretName(pair.first))
                request.followRedirects = false;
    std::string type;
    if (d.body == "FormURLEncoded") {
        type = "application/x-www-form-urlencoded";
        for (const auto& [name, value] : d.arguments)
            request.body += (request.body.empty() ? "" : "&") + PercentEncode(Evaluate(name, c)) + "=" +
                            PercentEncode(Evaluate(value, c));
    } else if (d.body == "MultipartFormData") {
        type = MultipartBody(d, c, request.body);
    } else if (d.body == "JSON" || d.body == "XML") {
        type = DataBody(d, c, request.body);
    }
    if (!type.empty() && (!contentType || d.body == "MultipartFormData"))
        request.headers.push_back("Content-Type: " + type);
    return request;
}

std::vector<Question> Questions(const Definition& d, const std::string& key)
{
    std::vector<Question> questions;
    Context c;
    c.key = key;
    c.sealed = [](const std::string&) { return std::string(); };
    c.questions = &questions;
    BuildRequest(d, c);
    for (const std::string* t : {&d.url, &d.errorMessage})
        Evaluate(*t, c);
    return questions;
}

services::Outcome ReadAnswer(const Definition& d, const services::Answer& answer, Context& c)
{
    // Questions in the answer's templates follow those of the request in their numbering.
    c.selects = d.requestSelects;
    c.answer = &answer;
    c.encoding = Encoding::Raw;
    c.percentTokens = false;
    std::vector<std::string> outputs;
    c.outputs = &outputs;
    if (answer.status >= 200 && answer.status < 300) {
        const std::string link = Trimmed(d.url.empty() ? answer.body : Evaluate(d.url, c));
        services::Outcome outcome = services::detail::LinkOrFailure(link);
        for (const std::string& text : outputs)
            outcome.message += (outcome.message.empty() ? "" : "\n") + text;
        return outcome;
    }
    std::string text;
    if (!d.errorMessage.empty()) {
        try {
            text = Trimmed(Evaluate(d.errorMessage, c));
        } catch (const std::exception& e) {
            qWarning("custom service: the error message could not be read: %s", e.what());
        }
    }
    return services::detail::ErrorOrFailure(text);
}

} // namespace engine::services::sxcu
