// SPDX-License-Identifier: GPL-3.0-or-later
// Definition files read, checked and written, and the secrets in them.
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

std::string Trimmed(const std::string& text)
{
    return sys::Trim(text);
}

// An absent member and an explicit null both come back as empty text, so callers can't tell them
// apart and treat both as "not given". An object or array is refused by name; any other kind hands
// back the text the parser kept for it.
std::string StringMember(const Json& root, std::string_view name)
{
    const Json* member = root.Find(name);
    if (!member || member->kind == Json::Kind::Null)
        return {};
    if (member->kind == Json::Kind::Object || member->kind == Json::Kind::Array)
        throw Exception(std::string(name) + " must be a text");
    return member->text;
}

// Follows StringMember's rules one level down: absent or null gives no pairs, a null value becomes
// an empty one, and a nested object or array is refused with its path, such as "Headers/Accept
// must be a text". Pairs keep the order of the parsed members, and repeated names aren't merged
// here.
Pairs PairsMember(const Json& root, std::string_view name)
{
    Pairs pairs;
    const Json* member = root.Find(name);
    if (!member || member->kind == Json::Kind::Null)
        return pairs;
    if (member->kind != Json::Kind::Object)
        throw Exception(std::string(name) + " must be an object of names and values");
    for (const auto& [key, value] : member->members) {
        if (value.kind == Json::Kind::Object || value.kind == Json::Kind::Array)
            throw Exception(std::string(name) + "/" + key + " must be a text");
        pairs.emplace_back(key, value.kind == Json::Kind::Null ? std::string() : value.text);
    }
    return pairs;
}

// A field's value with the key's token in it, wherever the key box's key goes.
std::string KeyFieldOf(const Definition& d)
{
    // The first hit wins, in the order headers, parameters, arguments, and only then the data. A
    // key used in both a header and an argument is therefore reported under the header, as in
    // "Headers/Authorization".
    for (const auto& [group, pairs] :
         {std::pair{"Headers", &d.headers}, std::pair{"Parameters", &d.parameters},
          std::pair{"Arguments", &d.arguments}})
        for (const auto& [name, value] : *pairs)
            if (value.find(kKeyToken) != std::string::npos)
                return std::string(group) + "/" + name;
    std::string inData;
    if (d.data.find(kKeyToken) != std::string::npos)
        ReplaceDataSecrets(d, [&inData](const std::string& field, const std::string& value) {
            // ReplaceDataSecrets serves as a plain search here: the callback notes the first field
            // holding the token and returns no value, so nothing is rewritten. It is called only
            // for JSON string members with a secret name, so a token under another name leaves the
            // result empty.
            if (inData.empty() && value.find(kKeyToken) != std::string::npos)
                inData = field;
            return std::optional<std::string>();
        });
    return inData;
}

} // namespace detail

using namespace detail;
using sys::Exception;

// Works on parts of the name, ignoring case: "X-Api-Key" matches through "key". ReplaceDataSecrets
// uses this test to choose the members it offers to its callback.
bool IsSecretName(std::string_view name)
{
    const std::string lower = Lower(name);
    if (lower == "authorization")
        return true;
    for (const char* part : {"key", "token", "secret", "signature", "auth", "password"})
        if (lower.find(part) != std::string::npos)
            return true;
    return false;
}

bool IsPlaceholder(std::string_view value)
{
    std::string lower = Lower(sys::Trim(std::string(value)));
    // Each scheme is tried once, in this order, against what the one before left. "Bearer token"
    // becomes "token", which the whole-word list below then recognises; the "token " scheme
    // doesn't strip it, as no blank follows.
    for (const char* scheme : {"bearer ", "token ", "basic "})
        if (lower.rfind(scheme, 0) == 0)
            lower.erase(0, std::string_view(scheme).size());
    // Must come before the bracket test: front() and back() are undefined on an empty string.
    if (lower.empty())
        return true;
    if ((lower.front() == '<' && lower.back() == '>') || (lower.front() == '[' && lower.back() == ']'))
        return true;
    // These count anywhere in the value, so "YOUR_API_KEY" is a placeholder through "your".
    for (const char* hint : {"your", "here", "xxxx", "changeme", "replace", "insert", "placeholder"})
        if (lower.find(hint) != std::string::npos)
            return true;
    // These count only as the whole value, because a real key may well contain such a word: "key"
    // is a placeholder, "key-12ab" is not.
    for (const char* word :
         {"apikey", "api_key", "api key", "key", "token", "secret", "password", "signature"})
        if (lower == word)
            return true;
    return false;
}

std::string Escape(std::string_view text)
{
    return EscapeArgument(text);
}

// Offers each string member with a secret name, at any depth, to the callback as "Data/" plus its
// name. The name carries no path: a "token" inside "auth" is "Data/token", the same as one at the
// top. An empty optional keeps the value. Data that isn't JSON, or doesn't parse, comes back as it
// was.
std::string ReplaceDataSecrets(
    const Definition& d,
    const std::function<std::optional<std::string>(const std::string& field, const std::string& value)>&
        replace)
{
    if (d.body != "JSON" || d.data.empty())
        return d.data;
    Json root;
    try {
        root = ParseJson(d.data);
    } catch (const std::exception&) {
        return d.data; // {input} outside a string, say: nothing to find by name
    }
    bool changed = false;
    std::function<void(Json&)> walk = [&](Json& value) {
        for (Json& item : value.items)
            walk(item);
        for (Json::Member& member : value.members) {
            // Only a string is offered. A secret name holding an object or array is walked
            // instead, and the members inside are judged by their own names.
            if (member.second.kind == Json::Kind::String && IsSecretName(member.first)) {
                if (std::optional<std::string> now = replace("Data/" + member.first, member.second.text)) {
                    member.second.text = std::move(*now);
                    changed = true;
                }
            } else {
                walk(member.second);
            }
        }
    };
    walk(root);
    // Without a replacement the original text is returned rather than written anew, so its spacing
    // and layout survive.
    return changed ? WriteJson(root) : d.data;
}

std::string SealedToken(const std::string& name)
{
    return "{snipwellsealed:" + EscapeArgument(name) + "}";
}

namespace
{

// The members that say what the definition is: its version, name, kind, method and body.
Definition ReadKinds(const Json& root)
{
    Definition d;
    d.version = StringMember(root, "Version");
    d.name = Trimmed(StringMember(root, "Name"));
    d.destinationType = StringMember(root, "DestinationType");
    bool shortener = false;
    // DestinationType may list several kinds, separated by commas: "ImageUploader, urlshortener"
    // is accepted, since each part is trimmed and compared without regard to case.
    for (const QString& kind : QString::fromStdString(d.destinationType).split(','))
        shortener = shortener || kind.trimmed().compare("URLShortener", Qt::CaseInsensitive) == 0;
    if (!shortener)
        throw Exception(
            d.destinationType.empty()
                ? "the file names no DestinationType; only URL shorteners (URLShortener) are taken"
                : "a definition for " + d.destinationType + ", not a URL shortener (URLShortener)");
    std::string method = StringMember(root, "RequestMethod");
    if (method.empty())
        method = StringMember(root, "RequestType"); // the older name
    d.method = method.empty() ? "POST" : QString::fromStdString(method).toUpper().toStdString();
    if (d.method != "GET" && d.method != "POST" && d.method != "PUT" && d.method != "PATCH" &&
        d.method != "DELETE")
        throw Exception("the request method " + method + " is not one of GET, POST, PUT, PATCH and DELETE");
    d.requestUrl = Trimmed(StringMember(root, "RequestURL"));
    d.parameters = PairsMember(root, "Parameters");
    d.headers = PairsMember(root, "Headers");
    d.arguments = PairsMember(root, "Arguments");
    d.data = StringMember(root, "Data");
    d.url = StringMember(root, "URL");
    d.errorMessage = StringMember(root, "ErrorMessage");
    std::string body = StringMember(root, "Body");
    if (body.empty()) {
        // Older files have no Body: a GET sends its arguments in the address, a POST as form data.
        if (d.method == "GET") {
            // The arguments go behind the parameters already there and are then cleared, so the
            // body chosen below becomes "None" and they aren't sent twice.
            d.parameters.insert(d.parameters.end(), d.arguments.begin(), d.arguments.end());
            d.arguments.clear();
        }
        body = d.arguments.empty() ? "None" : "MultipartFormData";
    }
    static const char* const kBodies[] = {"None", "MultipartFormData", "FormURLEncoded", "JSON", "XML"};
    if (EqualNoCase(body, "Binary"))
        throw Exception("a Binary body sends a file; a link shortener sends none");
    // The match ignores case, but the table's spelling is what gets stored. Read and
    // ReplaceDataSecrets compare with "JSON" exactly, so a file's "json" must not reach them
    // unchanged.
    const auto known = std::find_if(std::begin(kBodies), std::end(kBodies),
                                    [&](const char* b) { return EqualNoCase(b, body); });
    if (known == std::end(kBodies))
        throw Exception("the body kind " + body +
                        " is not one of None, MultipartFormData, FormURLEncoded, JSON and XML");
    d.body = *known;

    return d;
}

// The older syntax: dollar signs, and regular expressions by their place in RegexList.
void FromOlderSyntax(Definition& d, const Json& root)
{
    // Every item is added, whatever its kind, because expressions are referred to by position:
    // leaving one out would shift all those after it.
    std::vector<std::string> regexList;
    if (const Json* list = root.Find("RegexList"); list && list->kind == Json::Kind::Array)
        for (const Json& item : list->items)
            regexList.push_back(item.text);
    const std::vector<int> version = VersionNumbers(d.version);
    // Vectors compare number by number, so {13, 10, 0} is newer than {13, 7, 1}, which a text
    // comparison would get wrong. 13.7.1 itself still counts as older.
    bool dollars = !d.version.empty() && version <= std::vector<int>{13, 7, 1};
    // With no version to go by, the content decides: a single dollar token in any of these texts
    // has the whole definition converted.
    if (d.version.empty()) {
        for (const std::string* t : {&d.requestUrl, &d.url, &d.errorMessage, &d.data})
            dollars = dollars || HasDollarToken(*t);
        for (const Pairs* pairs : {&d.parameters, &d.headers, &d.arguments})
            for (const auto& pair : *pairs)
                dollars = dollars || HasDollarToken(pair.second);
    }
    if (dollars) {
        for (std::string* t : {&d.requestUrl, &d.url, &d.errorMessage})
            *t = FromDollarSyntax(*t, regexList);
        for (Pairs* pairs : {&d.parameters, &d.headers, &d.arguments})
            for (auto& pair : *pairs)
                pair.second = FromDollarSyntax(pair.second, regexList);
        // Data only ever had its input replaced.
        for (const char* old : {"$input$", "$filename$"}) {
            // The dollar signs are cut off and braces put on: "$input$" has 7 characters,
            // substr(1, 5) gives "input", and the result is "{input}". The search resumes behind
            // each replacement.
            const std::string was(old), now = "{" + was.substr(1, was.size() - 2) + "}";
            for (auto at = d.data.find(was); at != std::string::npos; at = d.data.find(was, at + now.size()))
                d.data.replace(at, was.size(), now);
        }
    }
}

// The address a request goes to is written out: scheme and host are never left to the syntax, so a key
// goes to that host and no other. A query in it is taken as parameters.
void ReadAddress(Definition& d)
{
    const QString address = QString::fromStdString(d.requestUrl);
    if (!address.startsWith("http://", Qt::CaseInsensitive) &&
        !address.startsWith("https://", Qt::CaseInsensitive))
        throw Exception(d.requestUrl.empty() ? "the file has no RequestURL"
                                             : "the request URL must be an http:// or https:// address: " +
                                                   sys::Printable(d.requestUrl));
    // Found in the bytes, not in the QString: a character beyond ASCII (or a byte that is no UTF-8) in
    // the host would otherwise put the cut in another place of the file's own text.
    const std::size_t hostEndBytes =
        std::min(d.requestUrl.find_first_of("/?#", d.requestUrl.find("//") + 2), d.requestUrl.size());
    // Scheme and host only. An address with no path, query or fragment gives npos above, which
    // std::min turns into the full length. The scheme check has already made sure that "//" is
    // found.
    const QString origin = QString::fromStdString(d.requestUrl.substr(0, hostEndBytes));
    const qsizetype hostStart = origin.indexOf("//") + 2;
    // A template for a self-hosted server: "[your instance]", "<your-domain>", "{your_server}" (a name the
    // syntax does not know). The host is then the one the user gives.
    static const QRegularExpression placeholder(R"(^https?://(\[[^\]/?#]*\]|<[^>/?#]*>|\{[^}/?#]*\})$)",
                                                QRegularExpression::CaseInsensitiveOption);
    const QString braced = origin.mid(hostStart);
    // Braces are ambiguous: "{your_server}" is a template, but a name the syntax knows is a real
    // call. The name is what stands before the first colon, so "{input:x}" is looked up as
    // "input". A known one falls through to the refusal below.
    if (placeholder.match(origin).hasMatch() &&
        !(braced.startsWith('{') &&
          KnownName(braced.mid(1, braced.size() - 2).section(':', 0, 0).toStdString()))) {
        // The placeholder keeps the scheme with it, and the request URL is left with only what
        // follows the host. Write joins the two again. This has to be taken before the next line
        // shortens the text.
        d.hostPlaceholder = d.requestUrl.substr(0, hostEndBytes);
        d.requestUrl = d.requestUrl.substr(hostEndBytes);
    } else if (origin.contains('{') || origin.contains('%') || origin.contains('\\') ||
               origin.contains('@') || !services::IsServerAddress(origin.toStdString())) {
        // An "@" is refused because what stands before it in an address is user information, so
        // the host that reads first need not be the one contacted.
        throw Exception("the request URL's host must be written out: " + sys::Printable(d.requestUrl));
    }
    // A query in the request URL is taken as parameters, in front of the others.
    if (const auto query = d.requestUrl.find('?'); query != std::string::npos) {
        Pairs fromQuery;
        for (const QString& part :
             QString::fromStdString(d.requestUrl.substr(query + 1)).split('&', Qt::SkipEmptyParts)) {
            // Cut at the first equals sign only: "q=a=b" gives the name "q" and the value "a=b". A
            // part without one becomes a name with an empty value.
            const qsizetype equals = part.indexOf('=');
            const auto decode = [](const QString& t) {
                // Plus signs become blanks before the percent codes are decoded, so an encoded
                // plus survives: "a+b%2Bc" gives "a b+c".
                return QUrl::fromPercentEncoding(QString(t).replace('+', ' ').toUtf8()).toStdString();
            };
            fromQuery.emplace_back(decode(equals < 0 ? part : part.left(equals)),
                                   equals < 0 ? std::string() : decode(part.mid(equals + 1)));
        }
        // Read again, the address alone is trimmed as any RequestURL is: blanks before the query go now.
        d.requestUrl = Trimmed(d.requestUrl.erase(query));
        d.parameters.insert(d.parameters.begin(), fromQuery.begin(), fromQuery.end());
    }
    // Uses the origin taken before the URL was cut, so the host is still there.
    if (d.name.empty())
        d.name = d.hostPlaceholder.empty() ? QUrl(origin).host().toStdString() : std::string("self-hosted");
}

} // namespace

// The steps build on each other: the older syntax is converted before the address is read, so that
// ReadAddress sees braces, and the templates are tried once everything has its final place. Any
// problem is thrown as an exception, so a returned definition has passed all the checks.
Definition Read(std::string_view text, bool kept)
{
    if (text.size() > kMaxFileBytes)
        throw Exception("the file is larger than " + std::to_string(kMaxFileBytes / 1024) +
                        " KiB; a definition is a few hundred bytes");
    const Json root = ParseJson(text);
    if (root.kind != Json::Kind::Object)
        throw Exception("not a custom-uploader definition (a JSON object)");
    Definition d = ReadKinds(root);
    FromOlderSyntax(d, root);
    ReadAddress(d);
    // Checked only now because ReadAddress may have filled in the name. The limit counts bytes, so
    // fewer characters fit when they lie beyond ASCII.
    if (engine::HasControlCharacter(d.name) || d.name.size() > 100)
        throw Exception("the name holds a control character or is longer than 100 bytes");

    if (d.body == "JSON" || d.body == "XML")
        if (sys::Problem problem = DataSyntaxProblem(d.data, kept))
            throw Exception(problem.Why());

    // Every template read once: an unknown name or a broken call is refused now, not at the first link.
    Context check;
    std::vector<Question> questions;
    check.questions = &questions;
    if (kept)
        check.sealed = [](const std::string&) { return std::string(); };
    try {
        Evaluate(d.requestUrl, check);
        for (const Pairs* pairs : {&d.parameters, &d.headers, &d.arguments})
            for (const auto& [name, value] : *pairs) {
                Evaluate(name, check);
                Evaluate(value, check);
            }
        // Taken between the two groups: the request's templates have been evaluated, those for the
        // answer (URL and ErrorMessage) have not. Moved further down, it would also count
        // selections made by the latter.
        d.requestSelects = check.selects;
        Evaluate(d.url, check);
        Evaluate(d.errorMessage, check);
    } catch (const std::exception& e) {
        throw Exception(std::string("unknown syntax: ") + e.what());
    }
    // A line break in a name or value would end the header early and turn the rest into a line of
    // its own.
    for (const auto& [name, value] : d.headers)
        if (HeaderLineProblem(name, value))
            throw Exception("the header " + sys::Printable(name) + " holds a line break");
    // Derived last, when query parameters have been added and older tokens converted, so that the
    // field it names is one the finished definition has.
    d.keyField = KeyFieldOf(d);
    return d;
}

// Writes a form that Read takes back. The key field and requestSelects aren't written, since Read
// works them out again; empty optional members are left out, which Read takes as empty.
std::string Write(const Definition& d)
{
    Json root;
    root.kind = Json::Kind::Object;
    const auto text = [](const std::string& value) {
        Json j;
        j.kind = Json::Kind::String;
        j.text = value;
        return j;
    };
    const auto pairs = [&text](const Pairs& values) {
        Json j;
        j.kind = Json::Kind::Object;
        for (const auto& [name, value] : values)
            j.members.emplace_back(name, text(value));
        return j;
    };
    // Above 13.7.1, so the format's own tool takes the braces as they are.
    root.members.emplace_back("Version", text("17.0.0"));
    root.members.emplace_back("Name", text(d.name));
    root.members.emplace_back("DestinationType", text("URLShortener"));
    root.members.emplace_back("RequestMethod", text(d.method));
    // For a template host this restores the full address; otherwise the placeholder is empty and
    // the request URL is already complete.
    root.members.emplace_back("RequestURL", text(d.hostPlaceholder + d.requestUrl));
    if (!d.parameters.empty())
        root.members.emplace_back("Parameters", pairs(d.parameters));
    if (!d.headers.empty())
        root.members.emplace_back("Headers", pairs(d.headers));
    // Written even when it is "None": without it, Read would fall back on the rule for older files
    // and, for a GET, move the arguments into the parameters.
    root.members.emplace_back("Body", text(d.body));
    if (!d.arguments.empty())
        root.members.emplace_back("Arguments", pairs(d.arguments));
    if (!d.data.empty())
        root.members.emplace_back("Data", text(d.data));
    if (!d.url.empty())
        root.members.emplace_back("URL", text(d.url));
    if (!d.errorMessage.empty())
        root.members.emplace_back("ErrorMessage", text(d.errorMessage));
    return WriteJson(root) + "\n";
}

} // namespace engine::services::sxcu
