// SPDX-License-Identifier: GPL-3.0-or-later
// The template syntax: the current one with its % tokens, the older dollar syntax converted to it,
// the encodings of {input} and the readers of answers ({json:...}, {xml:...}, {regex:...}).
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

// ---- the format's versions and the older syntax

std::vector<int> VersionNumbers(const std::string& version)
{
    // "13.7.1" gives {13, 7, 1}. Reading stops at the first character that is neither digit nor
    // dot, so "14.0-beta" gives {14, 0} and "v1" gives nothing.
    std::vector<int> numbers;
    int n = 0;
    bool any = false;
    for (char c : version) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            // The cap keeps the next multiplication by ten within int, however many digits the
            // text has.
            n = std::min(n * 10 + (c - '0'), 1000000);
            any = true;
        } else if (c == '.') {
            numbers.push_back(n);
            n = 0;
        } else {
            break;
        }
    }
    // The last number has no dot after it and is added here. An empty text has no digit and gives
    // an empty list instead of {0}.
    if (any)
        numbers.push_back(n);
    return numbers;
}

// The names that Apply and Made answer to, in lower case; a call added there belongs here too. The
// tokens for the key and the sealed values are left out, so the dollar syntax does not take them
// and DataSyntaxProblem tests for them by itself.
const char* const kNames[] = {"input",    "filename", "response", "responseurl", "header",
                              "json",     "xml",      "regex",    "random",      "select",
                              "inputbox", "prompt",   "base64",   "outputbox"};

bool KnownName(std::string_view name)
{
    return std::any_of(std::begin(kNames), std::end(kNames),
                       [&](const char* n) { return EqualNoCase(n, name); });
}

// Why `data` cannot be sent as the syntax it holds would have it, or "": only {input} and {filename} are
// replaced in Data (and, in a kept file, the tokens of the key and of the sealed values); any other
// call would go to the service as written.
sys::Problem DataSyntaxProblem(std::string_view data, bool kept)
{
    // The search goes on one byte after each brace, not after the whole token, so braces nested in
    // JSON objects are looked at as well.
    for (std::size_t at = data.find('{'); at != std::string_view::npos; at = data.find('{', at + 1)) {
        std::size_t end = at + 1;
        while (end < data.size() && (std::isalnum(static_cast<unsigned char>(data[end])) || data[end] == '_'))
            ++end;
        // A call is a brace, a name and then "}" or ":". In {"a":1} a quote follows the brace, so
        // the name is empty and the brace counts as data.
        if (end == at + 1 || end >= data.size() || (data[end] != '}' && data[end] != ':'))
            continue; // JSON's own braces, or a literal brace
        const std::string name = Lower(data.substr(at + 1, end - at - 1));
        if (name == "input" || name == "filename")
            continue;
        // These two tokens are meant for files the program keeps itself. In a file from elsewhere
        // they are reported like any other call.
        const bool ours = name == "snipwellkey" || name == "snipwellsealed";
        if (ours && kept)
            continue;
        if (ours || KnownName(name))
            return "Data holds {" + name + (data[end] == ':' ? ":…}" : "}") +
                   ", which is sent as written: only {input} and {filename} are replaced in Data";
    }
    return {};
}

// `text` as one argument of the current syntax: its special characters escaped.
std::string EscapeArgument(std::string_view text)
{
    // The evaluator takes the character after a backslash as it stands, so the escaping is undone
    // when the argument is read: \d{2} is written as \\d\{2\} and evaluates to \d{2} again.
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '{' || c == '}' || c == '|')
            out += '\\';
        out += c;
    }
    return out;
}

// A dollar token's name, or "" when `token` is not one (a lone dollar sign in the text).
std::string DollarName(std::string_view token)
{
    // Without a colon, find gives npos and substr takes the whole token as the name. In "$5 or $6"
    // the text between the signs is "5 or ", whose spaces rule it out as a name.
    const auto colon = token.find(':');
    const std::string_view name = token.substr(0, colon);
    if (name.empty() || !std::all_of(name.begin(), name.end(),
                                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
        return {};
    return KnownName(name) ? Lower(name) : std::string();
}

namespace
{

// $regex:N$, $regex:N|group$, $regex:N,group$ as braces: N counts RegexList from 1.
std::string RegexToken(std::string_view args, const std::vector<std::string>& regexList)
{
    // The first "|" or "," parts the number from the group. With RegexList {"a", "b"}, the
    // arguments "2|id" give {regex:b|id}.
    const auto split = args.find_first_of("|,");
    const std::string number(args.substr(0, split));
    const int n = std::atoi(number.c_str());
    // The digits are checked as well as the range because atoi would read "2x" as 2. An empty
    // number gives 0 and fails the range.
    if (n < 1 || std::size_t(n) > regexList.size() || !std::all_of(number.begin(), number.end(), [](char d) {
            return std::isdigit(static_cast<unsigned char>(d));
        }))
        throw Exception("$regex:" + std::string(args) + "$ names no entry of RegexList");
    std::string out = "{regex:" + EscapeArgument(regexList[std::size_t(n - 1)]);
    if (split != std::string_view::npos)
        out += "|" + EscapeArgument(args.substr(split + 1));
    return out + "}";
}

// A dollar token `token` named `name` as braces.
std::string BraceToken(const std::string& name, std::string_view token,
                       const std::vector<std::string>& regexList)
{
    // Unlike EscapeArgument, this leaves "|" alone, because it still separates arguments after the
    // conversion: $select:a|b$ becomes {select:a|b}. Braces and backslashes were plain text and
    // have to be escaped.
    const auto colon = token.find(':');
    const std::string_view args =
        colon == std::string_view::npos ? std::string_view() : token.substr(colon + 1);
    if (name == "regex")
        return RegexToken(args, regexList);
    std::string out = "{" + name;
    if (colon != std::string_view::npos) {
        out += ":";
        for (char a : args) {
            if (a == '\\' || a == '{' || a == '}')
                out += '\\';
            out += a;
        }
    }
    return out + "}";
}

} // namespace

// Rewrites each known dollar token with braces and escapes what the current syntax would treat as
// special. Evaluating the result then gives the older text's meaning.
std::string FromDollarSyntax(std::string_view text, const std::vector<std::string>& regexList)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '$') {
            const auto end = text.find('$', i + 1);
            const std::string_view token =
                end == std::string_view::npos ? std::string_view() : text.substr(i + 1, end - i - 1);
            // With no second dollar sign the token is empty, DollarName returns "" and end is not
            // used.
            if (const std::string name = DollarName(token); !name.empty()) {
                out += BraceToken(name, token, regexList);
                i = end + 1;
                continue;
            }
        }
        // Braces and backslashes were plain text in the older syntax.
        if (c == '{' || c == '}' || c == '\\')
            out += '\\';
        // Only the first dollar sign of a failed pair is copied; the second may still open a
        // token. In "$5 $input$" the pair around "5 " is no token, but the next one is, which
        // gives "$5 {input}".
        out += c;
        ++i;
    }
    return out;
}

bool HasDollarToken(std::string_view text)
{
    // Pairs the signs as FromDollarSyntax does: the closing sign of a pair that is no token is
    // tried as an opening one.
    for (std::size_t i = text.find('$'); i != std::string_view::npos; i = text.find('$', i + 1)) {
        const auto end = text.find('$', i + 1);
        // This was the last dollar sign, so no token can follow.
        if (end == std::string_view::npos)
            return false;
        if (!DollarName(text.substr(i + 1, end - i - 1)).empty())
            return true;
    }
    return false;
}

// ---- encodings

std::string PercentEncode(std::string_view text)
{
    // RFC 3986's unreserved characters stay; every other byte is escaped.
    std::string out;
    // The unsigned type keeps std::isalnum defined for bytes from 0x80 up. A UTF-8 character of
    // several bytes is escaped byte by byte.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
            out += char(c);
        else
            out += PercentEscape(c).data();
    }
    return out;
}

std::string JsonEscape(std::string_view text)
{
    // The quotes are cut off because the template around {input} has its own: a"b is quoted as
    // "a\"b" and comes back as a\"b.
    const std::string quoted = services::detail::JsonString(std::string(text));
    return quoted.substr(1, quoted.size() - 2);
}

std::string XmlEscape(std::string_view text)
{
    // Element content as the settings file escapes it, and the quotes too: {input} may stand in an
    // attribute's value.
    std::string out;
    // The quotes are replaced after the other escapes. Done before, the ampersand of &quot; would
    // itself be escaped.
    for (char c : sys::EscapeXmlText(text)) {
        if (c == '"')
            out += "&quot;";
        else if (c == '\'')
            out += "&apos;";
        else
            out += c;
    }
    return out;
}

std::string Encode(const std::string& text, Encoding encoding)
{
    switch (encoding) {
    case Encoding::Url:
        return PercentEncode(text);
    case Encoding::Json:
        return JsonEscape(text);
    case Encoding::Xml:
        return XmlEscape(text);
    case Encoding::Raw:
        break;
    }
    return text;
}

// ---- reading answers

std::string JsonPath(const std::string& document, std::string path)
{
    // Text that is no JSON gives an empty string, not an error, and so does a path that leads
    // nowhere.
    const QJsonDocument json = QJsonDocument::fromJson(QByteArray::fromStdString(document));
    if (json.isNull())
        return {};
    QJsonValue at = json.isArray() ? QJsonValue(json.array()) : QJsonValue(json.object());
    // rfind with position 0 only tests whether the path begins with the sign. "$.data.url" becomes
    // ".data.url", and the loop then steps into data and url.
    if (path.rfind('$', 0) == 0)
        path.erase(0, 1);
    std::size_t i = 0;
    while (i < path.size()) {
        // Dots are merely passed over, so a leading or doubled one changes nothing.
        if (path[i] == '.') {
            ++i;
            continue;
        }
        if (path[i] == '[') {
            const auto close = path.find(']', i);
            if (close == std::string::npos)
                return {};
            std::string inside = path.substr(i + 1, close - i - 1);
            i = close + 1;
            // A quoted name in brackets can hold a dot: ['a.b'] is one member, while a.b is two
            // steps.
            if (inside.size() >= 2 && (inside.front() == '\'' || inside.front() == '"') &&
                inside.back() == inside.front()) {
                // On a value that is no object, toObject gives an empty one and the lookup an
                // undefined value. Later steps pass that on and the result is "".
                at = at.toObject().value(QString::fromStdString(inside.substr(1, inside.size() - 2)));
            } else {
                bool ok = false;
                const int index = QString::fromStdString(inside).toInt(&ok);
                if (!ok || !at.isArray())
                    return {};
                const QJsonArray array = at.toArray();
                // An index outside the array, negative ones included, gives null and so an empty
                // result.
                at = index >= 0 && index < array.size() ? array.at(index) : QJsonValue();
            }
            continue;
        }
        // A name ends at the next dot or bracket, which is left for the next round: items[0].url
        // is read as items, then [0], then .url.
        const auto end = path.find_first_of(".[", i);
        const std::string name = path.substr(i, end == std::string::npos ? std::string::npos : end - i);
        i = end == std::string::npos ? path.size() : end;
        at = at.toObject().value(QString::fromStdString(name));
    }
    switch (at.type()) {
    case QJsonValue::String:
        return at.toString().toStdString();
    case QJsonValue::Double: {
        const double d = at.toDouble();
        // Whole numbers between -9e15 and 9e15 are written plainly, so an id of 1234567 has no
        // fraction or exponent. Others get 17 significant digits, enough to tell any two doubles
        // apart: 0.1 comes out as 0.10000000000000001.
        return d == double(qint64(d)) && d > -9e15 && d < 9e15 ? std::to_string(qint64(d))
                                                               : QString::number(d, 'g', 17).toStdString();
    }
    case QJsonValue::Bool:
        return at.toBool() ? "true" : "false";
    case QJsonValue::Array:
        // Arrays and objects are returned as JSON again, so the result can be the document of an
        // outer {json:...} call.
        return QJsonDocument(at.toArray()).toJson(QJsonDocument::Compact).toStdString();
    case QJsonValue::Object:
        return QJsonDocument(at.toObject()).toJson(QJsonDocument::Compact).toStdString();
    // Null and undefined values, such as a missing member, read as empty.
    default:
        return {};
    }
}

// A document that does not load gives "", as in JsonPath. Only the loading is guarded; an
// exception from the path's evaluation would reach the caller.
std::string XPath(const std::string& document, const std::string& path)
{
    sys::TXMLDocument xml;
    try {
        xml.LoadFromXML(document);
    } catch (const std::exception&) {
        return {};
    }
    return xml.XPathString(path);
}

std::string Regex(const std::string& text, const std::string& pattern, const std::string& group)
{
    const QRegularExpression re(QString::fromStdString(pattern));
    // A pattern that does not compile is an error in the definition and throws; a text that merely
    // does not match gives "".
    if (!re.isValid())
        throw Exception("not a regular expression: " + pattern);
    const QRegularExpressionMatch match = re.match(QString::fromStdString(text));
    if (!match.hasMatch())
        return {};
    bool number = false;
    // group may be a number or a name: "1" takes the first group and "id" the one named id. An
    // empty group means the whole match.
    const int index = QString::fromStdString(group).toInt(&number);
    if (group.empty())
        return match.captured(0).toStdString();
    return (number ? match.captured(index) : match.captured(QString::fromStdString(group))).toStdString();
}

// ---- the current syntax

class Evaluator
{
public:
    // Both the text and the context are held by reference and must outlive the evaluator. The
    // context is changed as well: evaluating can add questions, output texts and to the count of
    // selects.
    Evaluator(std::string_view text, Context& context) : s_(text), c_(context) {}

    std::string Run()
    {
        // Text sets this only inside arguments; at the top level it ends with the text itself, so
        // the value is not looked at.
        char ended = 0;
        return Text(false, &ended, 0);
    }

private:
    // Reads text up to the end, or inside arguments up to the "|" or "}" that ends the argument,
    // which goes into *ended. It calls Call for each brace, and Call comes back here for each
    // argument.
    std::string Text(bool inArguments, char* ended, int depth)
    {
        // literal gathers the template's own characters and out the finished result. Only literal
        // goes through ExpandPercentTokens, so a "%y" in the user's link or in any other call's
        // result is not turned into a year here.
        std::string out, literal;
        auto flush = [&] {
            out += c_.percentTokens ? ExpandPercentTokens(literal) : literal;
            literal.clear();
        };
        while (i_ < s_.size()) {
            const char c = s_[i_];
            // The next character is taken as plain text, whatever it is. A backslash at the very
            // end has nothing to escape and is kept.
            if (c == '\\' && i_ + 1 < s_.size()) {
                literal += s_[i_ + 1];
                i_ += 2;
                continue;
            }
            if (c == '{') {
                // The text before the call has to reach out first, or the call's result would come
                // ahead of it.
                flush();
                ++i_;
                out += Call(depth + 1);
                continue;
            }
            // At the top level "|" and "}" have no meaning and are copied as text.
            if (inArguments && (c == '|' || c == '}')) {
                flush();
                *ended = c;
                ++i_;
                return out;
            }
            literal += c;
            ++i_;
        }
        // The text ran out before the call was closed.
        if (inArguments)
            throw Exception("a \"{\" without its \"}\"");
        flush();
        return out;
    }

    // Starts just past the opening brace and ends just past the closing one.
    std::string Call(int depth)
    {
        // A call in the template has depth 1 and one in its arguments depth 2, so the seventeenth
        // level throws. This bounds the recursion between Text and Call.
        if (depth > 16)
            throw Exception("calls nested too deep");
        const std::size_t start = i_;
        while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_'))
            ++i_;
        // Lowered once here, so {JSON:...} works and Apply, Made and Asked can compare names
        // directly.
        const std::string name = Lower(s_.substr(start, i_ - start));
        std::vector<std::string> args;
        if (i_ < s_.size() && s_[i_] == '}') {
            ++i_;
        } else if (i_ < s_.size() && s_[i_] == ':') {
            ++i_;
            // One turn for each argument: {json:a|b} gives "a", ended by the bar, and "b", ended
            // by the brace. {random:} has one empty argument, whereas {random} has none.
            for (char ended = 0; ended != '}';)
                args.push_back(Text(true, &ended, depth));
        } else {
            throw Exception("unknown syntax at \"{" + std::string(s_.substr(start, 16)) + "\"");
        }
        // The arguments are already evaluated by now, all of them. A question inside one option of
        // {random:...} is thus asked even if another option is picked.
        return Apply(name, args);
    }

    // Empty while a request is built or questions are collected, as there is no answer yet.
    std::string Response() const { return c_.answer ? c_.answer->body : std::string(); }

    std::string Apply(const std::string& name, const std::vector<std::string>& a)
    {
        // An argument left out reads as "", so the calls need not check how many they were given.
        const auto arg = [&a](std::size_t n) { return n < a.size() ? a[n] : std::string(); };
        // The link is the one value encoded here; other calls return their text as it is.
        if (name == "input")
            return Encode(c_.input, c_.encoding);
        if (name == "filename")
            return {};
        if (name == "response")
            return Response();
        if (name == "responseurl")
            return c_.answer ? c_.answer->url : std::string();
        if (name == "header") {
            // Header names are compared without case, and the first that matches gives the value.
            if (c_.answer)
                for (const auto& [header, value] : c_.answer->headers)
                    if (EqualNoCase(header, arg(0)))
                        return value;
            return {};
        }
        // With two arguments the first is the document and the second the path. With one, the path
        // is applied to the answer's body.
        if (name == "json")
            return a.size() >= 2 ? JsonPath(a[0], a[1]) : JsonPath(Response(), arg(0));
        if (name == "xml")
            return a.size() >= 2 ? XPath(a[0], a[1])
                                 : (c_.answer ? XPath(Response(), arg(0)) : std::string());
        if (name == "regex") {
            // Three arguments are text, pattern and group. Two are pattern and group on the
            // answer's body, which is the form RegexToken writes. The pattern is compiled even
            // without an answer, so a broken one already throws when the questions are collected.
            if (a.size() >= 3)
                return Regex(a[0], a[1], a[2]);
            return Regex(Response(), arg(0), arg(1));
        }
        return Made(name, a);
    }

    // What is not read from the answer: made here, or asked of the user.
    std::string Made(const std::string& name, const std::vector<std::string>& a)
    {
        const auto arg = [&a](std::size_t n) { return n < a.size() ? a[n] : std::string(); };
        if (name == "random") {
            if (a.empty())
                return {};
            // bounded(n) gives 0 to n - 1, always a valid index; the empty list is handled before
            // it.
            return a[QRandomGenerator::global()->bounded(quint32(a.size()))];
        }
        if (name == "base64") {
            std::string joined;
            // Text has split the argument at each bar, but here the bar is part of what is
            // encoded, so it is put back: {base64:a|b} encodes "a|b".
            for (std::size_t n = 0; n < a.size(); ++n)
                joined += (n ? "|" : "") + a[n];
            return QByteArray::fromStdString(joined).toBase64().toStdString();
        }
        if (name == "outputbox") {
            // Texts are collected only while an answer is read. The call itself leaves nothing in
            // the template around it.
            if (c_.outputs && c_.answer)
                c_.outputs->push_back(arg(0));
            return {};
        }
        if (name == "select" || name == "prompt" || name == "inputbox")
            return Asked(name, a);
        // A set sealed function marks a context that may use these two tokens. Without it they
        // fall through to the unknown-syntax error below.
        if (name == "snipwellkey" && c_.sealed)
            return c_.key;
        if (name == "snipwellsealed" && c_.sealed)
            return c_.sealed(arg(0));
        throw Exception("unknown syntax {" + name + (a.empty() ? "" : ":…") + "}");
    }

    // {select:...}, {prompt:...}, {inputbox:...}: listed as questions, or answered from the answers.
    std::string Asked(const std::string& name, const std::vector<std::string>& a)
    {
        const auto arg = [&a](std::size_t n) { return n < a.size() ? a[n] : std::string(); };
        {
            Question q;
            if (name == "select") {
                q.kind = Question::Kind::Select;
                // The name depends on how many selects came before, so collecting the questions
                // and evaluating later must meet them in the same order. BuildRequest starts from
                // 0 and ReadAnswer from requestSelects: after two in the request, the first in the
                // answer's templates is "select3".
                ++c_.selects;
                q.name = c_.selects == 1 ? "select" : "select" + std::to_string(c_.selects);
                q.title = q.name;
                q.options = a;
                q.defaultValue = arg(0);
            } else {
                q.title = arg(0);
                // The title serves as the name, so two prompts with the same title share one
                // answer. Without a title the call's own name is used.
                q.name = q.title.empty() ? name : q.title;
                q.defaultValue = arg(1);
            }
            if (c_.questions) {
                c_.questions->push_back(q);
                // Returning the default lets the evaluation run on and find the questions that
                // follow.
                return q.defaultValue;
            }
            const auto answer = c_.answers.find(q.name);
            // A default is only a suggestion for the user; a question with no answer stops the
            // request instead of taking it silently.
            if (answer == c_.answers.end())
                throw Exception("\"" + q.name + "\" needs an answer");
            return answer->second;
        }
    }

    // One position serves all the nested Text and Call levels: each goes on where the one inside
    // it stopped.
    std::string_view s_;
    Context& c_;
    std::size_t i_ = 0;
};

} // namespace detail

using namespace detail;
using sys::Exception;

std::string ExpandPercentTokens(std::string_view text)
{
    if (text.find('%') == std::string_view::npos)
        return std::string(text);
    // Taken once, so the tokens of one text agree with each other: "%h:%mi" cannot mix the hour
    // before a change with the minute after it.
    const QDateTime now = QDateTime::currentDateTime();
    // Names of months and days are English whatever the system's language.
    const QLocale english(QLocale::English);
    auto* random = QRandomGenerator::global();
    const auto pick = [random](const char* set) {
        const std::string_view chars(set);
        return std::string(1, chars[random->bounded(quint32(chars.size()))]);
    };
    // Longest first: "%mon2" before "%mon" before "%mo".
    const std::pair<const char*, std::function<std::string()>> tokens[] = {
        {"%guid", [] { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }},
        {"%unix", [&now] { return std::to_string(now.toSecsSinceEpoch()); }},
        {"%mon2", [&] { return english.toString(now, "MMM").toStdString(); }},
        {"%mon", [&] { return english.toString(now, "MMMM").toStdString(); }},
        {"%yy", [&now] { return now.toString("yy").toStdString(); }},
        {"%ms", [&now] { return now.toString("zzz").toStdString(); }},
        {"%mi", [&now] { return now.toString("mm").toStdString(); }},
        {"%mo", [&now] { return now.toString("MM").toStdString(); }},
        {"%pm", [&now] { return std::string(now.time().hour() < 12 ? "AM" : "PM"); }},
        {"%rn", [&] { return pick("0123456789"); }},
        {"%ra", [&] { return pick("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"); }},
        {"%rx", [&] { return pick("0123456789abcdef"); }},
        {"%w2", [&] { return english.toString(now, "ddd").toStdString(); }},
        {"%y", [&now] { return now.toString("yyyy").toStdString(); }},
        {"%d", [&now] { return now.toString("dd").toStdString(); }},
        {"%h", [&now] { return now.toString("HH").toStdString(); }},
        {"%s", [&now] { return now.toString("ss").toStdString(); }},
        {"%w", [&] { return english.toString(now, "dddd").toStdString(); }},
    };
    // Tokens of the format that mean nothing for a link (an image's size) or would send facts of this
    // machine (user and computer names) stay as written; checked first, as they begin like others.
    static const char* const kKept[] = {"%width", "%height", "%radjective", "%ranimal", "%rf",
                                        "%un",    "%uln",    "%cn",         "%pn"};
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        // "%unix" begins with "%un", which is kept as written, and so has to be let through to the
        // token table.
        if (text[i] == '%' && text.substr(i, 5) != "%unix") {
            // Without this step "%width" would match "%w" and come out as a day's name followed by
            // "idth".
            for (const char* kept : kKept) {
                const std::string_view k(kept);
                if (text.substr(i, k.size()) == k) {
                    out += k;
                    i += k.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced && text[i] == '%') {
            // The first match wins, which is why the order of the table matters: with "%mo" ahead
            // of "%mon", the latter would give the month's number and an "n".
            for (const auto& [token, value] : tokens) {
                const std::string_view t(token);
                if (text.substr(i, t.size()) == t) {
                    // Made anew for each occurrence, so two "%guid" in one text differ and each
                    // "%rx" is a draw of its own.
                    out += value();
                    i += t.size();
                    replaced = true;
                    break;
                }
            }
        }
        // Plain characters and percent signs that start no token are copied: "100%" stays "100%".
        if (!replaced)
            out += text[i++];
    }
    return out;
}

std::string Evaluate(std::string_view text, Context& context)
{
    // Each text gets its own evaluator, while the context carries on from one call to the next.
    // This is how selects are numbered across all the fields of a definition.
    return Evaluator(text, context).Run();
}

} // namespace engine::services::sxcu
