/*
 * Takes custom-uploader definitions of link shorteners, JSON with a small template syntax, and
 * turns them into requests and outcomes. Read parses and checks a file, rewrites the older dollar
 * syntax to braces and gives a Definition, which Write puts back into JSON. BuildRequest evaluates
 * the templates into a request, and ReadAnswer evaluates the link or error template against what
 * came back. Both go through Evaluate and share a Context that carries the input, the answers to
 * questions, the key and the running count of selects. Questions runs the same templates in a
 * collecting mode to learn what must be asked first.
 */
#include "engine/services/Sxcu.h"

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

namespace
{

using sys::Exception;

// The sizes are compared first, as std::equal with three iterators would read past the end of a
// shorter b.
bool EqualNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts matter: tolower is undefined for a negative char, which a byte of UTF-8
               // text may be.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Works byte for byte and keeps the length, so a position found in the lowered copy is valid in
// the original; BuildRequest relies on this when it replaces {input}.
std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// ---- JSON with members in file order

class JsonReader
{
public:
    // Only a view is kept: the text must outlive the reader.
    explicit JsonReader(std::string_view text) : s_(text) {}
    // One value and then nothing but blanks, so two documents run together are not read as the
    // first alone.
    Json Document()
    {
        Json value = Value(0);
        Blank();
        if (i_ != s_.size())
            Fail("text after the JSON value");
        return value;
    }

private:
    // Does not return, so callers need no check after it. The offset is that of the next unread
    // byte.
    [[noreturn]] void Fail(const std::string& what) const
    {
        throw Exception("not JSON: " + what + " at byte " + std::to_string(i_));
    }
    // Just the four blanks that JSON allows; a byte order mark, for one, is refused as an
    // unexpected value.
    void Blank()
    {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
            ++i_;
    }
    // Recursive descent: the first character after the blanks decides the kind. Numbers and the
    // words true and false keep their text as written, so WriteJson gives them back without
    // rounding.
    Json Value(int depth)
    {
        // The outermost value has depth 0, so 65 levels are read and the next is refused. The
        // limit keeps a file of nothing but brackets from using up the call stack.
        if (depth > 64)
            Fail("nesting too deep");
        Blank();
        if (i_ >= s_.size())
            Fail("the text ends early");
        Json v;
        const char c = s_[i_];
        if (c == '{') {
            v.kind = Json::Kind::Object;
            ++i_;
            Blank();
            if (i_ < s_.size() && s_[i_] == '}') {
                ++i_;
                return v;
            }
            for (;;) {
                Blank();
                if (i_ >= s_.size() || s_[i_] != '"')
                    Fail("a member name was expected");
                std::string name = String();
                Blank();
                if (i_ >= s_.size() || s_[i_] != ':')
                    Fail("\":\" was expected");
                ++i_;
                // Members stay in file order and a repeated name is kept twice; Find then returns
                // the first.
                v.members.emplace_back(std::move(name), Value(depth + 1));
                Blank();
                if (i_ < s_.size() && s_[i_] == ',') {
                    // After a comma the loop wants another name, so a trailing comma before the
                    // closing brace is an error.
                    ++i_;
                    continue;
                }
                if (i_ < s_.size() && s_[i_] == '}') {
                    ++i_;
                    return v;
                }
                Fail("\",\" or \"}\" was expected");
            }
        }
        if (c == '[') {
            v.kind = Json::Kind::Array;
            ++i_;
            Blank();
            if (i_ < s_.size() && s_[i_] == ']') {
                ++i_;
                return v;
            }
            for (;;) {
                // An empty array has returned already, so a value must follow here; "[1,]" fails
                // in Value at the bracket.
                v.items.push_back(Value(depth + 1));
                Blank();
                if (i_ < s_.size() && s_[i_] == ',') {
                    ++i_;
                    continue;
                }
                if (i_ < s_.size() && s_[i_] == ']') {
                    ++i_;
                    return v;
                }
                Fail("\",\" or \"]\" was expected");
            }
        }
        if (c == '"') {
            v.kind = Json::Kind::String;
            v.text = String();
            return v;
        }
        for (const char* word : {"true", "false", "null"}) {
            const std::string_view w(word);
            // Just the word is taken: for "nullx" the x is left to the caller, which refuses it as
            // no comma, bracket or end.
            if (s_.substr(i_, w.size()) == w) {
                i_ += w.size();
                v.kind = w == "null" ? Json::Kind::Null : Json::Kind::Bool;
                v.text = w;
                return v;
            }
        }
        const std::size_t start = i_;
        if (i_ < s_.size() && s_[i_] == '-')
            ++i_;
        while (i_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '.' ||
                                  s_[i_] == 'e' || s_[i_] == 'E' || s_[i_] == '+' || s_[i_] == '-'))
            ++i_;
        // The test for an empty run comes first, since at the start of the text i_ - 1 would wrap.
        // The last character must be a digit, so "-" and "1." are refused.
        if (i_ == start || !std::isdigit(static_cast<unsigned char>(s_[i_ - 1])))
            Fail("a value was expected");
        v.kind = Json::Kind::Number;
        v.text = s_.substr(start, i_ - start);
        return v;
    }
    // Reads exactly four digits at i_ and leaves i_ behind them; each shifts the value by four
    // bits, so 00e9 gives 0xE9.
    unsigned Hex4()
    {
        if (i_ + 4 > s_.size())
            Fail("a broken \\u escape");
        unsigned value = 0;
        for (int k = 0; k < 4; ++k) {
            const char h = s_[i_++];
            value <<= 4;
            if (h >= '0' && h <= '9')
                value |= unsigned(h - '0');
            else if (h >= 'a' && h <= 'f')
                value |= unsigned(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                value |= unsigned(h - 'A' + 10);
            else
                Fail("a broken \\u escape");
        }
        return value;
    }
    // Writes the code point in one to four bytes by its size. U+00E9 takes two: 0xC0 | 3 is C3 and
    // 0x80 | 0x29 is A9.
    static void Utf8(std::string& out, unsigned cp)
    {
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    // Called with i_ on the opening quote, returns with i_ after the closing one. The result is
    // the unescaped text in UTF-8, for values and member names alike.
    std::string String()
    {
        ++i_; // the opening quote
        std::string out;
        for (;;) {
            if (i_ >= s_.size())
                Fail("a string without its closing quote");
            const char c = s_[i_++];
            if (c == '"')
                break;
            // JSON wants control characters escaped, so a raw line break inside a string is an
            // error.
            if (static_cast<unsigned char>(c) < 0x20)
                Fail("a control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i_ >= s_.size())
                Fail("a broken escape");
            const char e = s_[i_++];
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                unsigned cp = Hex4();
                // Characters above U+FFFF come as two escapes. D83D and DE00 give 0x10000 + (0x3D
                // << 10) + 0x200 = 0x1F600. A half without its partner has no UTF-8 form and is
                // refused.
                if (cp >= 0xD800 && cp < 0xDC00 && s_.substr(i_, 2) == "\\u") {
                    i_ += 2;
                    const unsigned low = Hex4();
                    if (low < 0xDC00 || low > 0xDFFF)
                        Fail("a broken surrogate pair");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                } else if (cp >= 0xD800 && cp < 0xE000) {
                    Fail("a lone surrogate");
                }
                Utf8(out, cp);
                break;
            }
            default:
                Fail("an unknown escape");
            }
        }
        return out;
    }

    std::string_view s_;
    // The next unread byte; the methods share it and move it forward only.
    std::size_t i_ = 0;
};

std::string Quote(const std::string& text)
{
    return services::detail::JsonString(text);
}

// ---- the format's versions and the older syntax

std::vector<int> VersionNumbers(const std::string& version)
{
    // "13.7.1" gives 13, 7, 1. Anything but digits and dots ends the reading, so "13.7.1-beta"
    // gives the same, and the flag keeps a text without digits from adding a closing 0.
    std::vector<int> numbers;
    int n = 0;
    bool any = false;
    for (char c : version) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            // Capped at a million, so the next step, times ten plus a digit, still fits an int
            // however long the run of digits is.
            n = std::min(n * 10 + (c - '0'), 1000000);
            any = true;
        } else if (c == '.') {
            numbers.push_back(n);
            n = 0;
        } else {
            break;
        }
    }
    if (any)
        numbers.push_back(n);
    return numbers;
}

// The list decides what counts as a dollar token, what Data may not hold and which braced host is
// no placeholder. A function added to Apply must be added here too, or those three do not see it.
const char* const kNames[] = {"input",    "filename", "response", "responseurl", "header",
                              "json",     "xml",      "regex",    "random",      "select",
                              "inputbox", "prompt",   "base64",   "outputbox"};

// Whole names are compared, in any case; "json2" is not "json".
bool KnownName(std::string_view name)
{
    return std::any_of(std::begin(kNames), std::end(kNames),
                       [&](const char* n) { return EqualNoCase(n, name); });
}

// Why `data` cannot be sent as the syntax it holds would have it, or "": only {input} and {filename} are
// replaced in Data (and, in a kept file, the tokens of the key and of the sealed values); any other
// call would go to the service as written.
std::string DataSyntaxProblem(std::string_view data, bool kept)
{
    // Each opening brace is tried on its own: in {"a":1} a quote follows the brace, so there is no
    // name and it is passed over, while {random:a|b} is reported. A name that the syntax does not
    // know, such as {foo}, is plain text.
    for (std::size_t at = data.find('{'); at != std::string_view::npos; at = data.find('{', at + 1)) {
        std::size_t end = at + 1;
        while (end < data.size() && (std::isalnum(static_cast<unsigned char>(data[end])) || data[end] == '_'))
            ++end;
        if (end == at + 1 || end >= data.size() || (data[end] != '}' && data[end] != ':'))
            continue; // JSON's own braces, or a literal brace
        const std::string name = Lower(data.substr(at + 1, end - at - 1));
        if (name == "input" || name == "filename")
            continue;
        // These two tokens have a meaning in Data only for a kept file; in another they are
        // refused like the other calls.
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
    // "a|b" becomes "a\|b", which Text reads back as one argument with the bar in it.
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
    // The name runs to the first colon or to the end. In "$5 and $" the token holds blanks, so the
    // dollars stay plain text.
    const auto colon = token.find(':');
    const std::string_view name = token.substr(0, colon);
    if (name.empty() || !std::all_of(name.begin(), name.end(),
                                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
        return {};
    return KnownName(name) ? Lower(name) : std::string();
}

// Walks the text once: known tokens become brace calls, and other text is copied with escapes
// where the current syntax would see something special, so it evaluates to the same characters.
std::string FromDollarSyntax(std::string_view text, const std::vector<std::string>& regexList)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '$') {
            const auto end = text.find('$', i + 1);
            // Without a closing dollar the token is empty, DollarName gives "" and the sign is
            // copied below like any other character.
            const std::string_view token =
                end == std::string_view::npos ? std::string_view() : text.substr(i + 1, end - i - 1);
            const std::string name = DollarName(token);
            if (!name.empty()) {
                const auto colon = token.find(':');
                const std::string_view args =
                    colon == std::string_view::npos ? std::string_view() : token.substr(colon + 1);
                if (name == "regex") {
                    // $regex:N$, $regex:N|group$, $regex:N,group$: N counts RegexList from 1.
                    const auto split = args.find_first_of("|,");
                    const std::string number(args.substr(0, split));
                    const int n = std::atoi(number.c_str());
                    // The bounds are checked before the list is indexed with n - 1, and the digit
                    // test refuses a text such as "2x", which atoi reads as 2.
                    if (n < 1 || std::size_t(n) > regexList.size() ||
                        !std::all_of(number.begin(), number.end(),
                                     [](char d) { return std::isdigit(static_cast<unsigned char>(d)); }))
                        throw Exception("$regex:" + std::string(args) + "$ names no entry of RegexList");
                    // The pattern itself takes the place of its number, escaped because bars,
                    // braces and backslashes are common in patterns. With id=(\w+) as entry 1,
                    // $regex:1|1$ becomes {regex:id=(\\w+)|1}.
                    out += "{regex:" + EscapeArgument(regexList[std::size_t(n - 1)]);
                    if (split != std::string_view::npos)
                        out += "|" + EscapeArgument(args.substr(split + 1));
                    out += "}";
                } else {
                    out += "{" + name;
                    if (colon != std::string_view::npos) {
                        out += ":";
                        for (char a : args) {
                            // The bar is left alone here, as it parts the arguments in both
                            // syntaxes.
                            if (a == '\\' || a == '{' || a == '}')
                                out += '\\';
                            out += a;
                        }
                    }
                    out += "}";
                }
                i = end + 1;
                continue;
            }
        }
        // Braces and backslashes were plain text in the older syntax.
        if (c == '{' || c == '}' || c == '\\')
            out += '\\';
        // A dollar that opens no token moves on by one character only, so in "$5 $input$" the
        // second sign can still open the token.
        out += c;
        ++i;
    }
    return out;
}

// Steps from sign to sign as FromDollarSyntax does, so it says yes just where that function would
// convert something.
bool HasDollarToken(std::string_view text)
{
    for (std::size_t i = text.find('$'); i != std::string_view::npos; i = text.find('$', i + 1)) {
        const auto end = text.find('$', i + 1);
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
    // The quotes are taken off again because {input} stands inside a string that has its own
    // quotes in Data.
    const std::string quoted = services::detail::JsonString(std::string(text));
    return quoted.substr(1, quoted.size() - 2);
}

std::string XmlEscape(std::string_view text)
{
    // Element content as the settings file escapes it, and the quotes too: {input} may stand in an
    // attribute's value.
    std::string out;
    // The quotes are replaced after the other escaping; before it, the ampersand of &quot; would
    // be escaped once more.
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

// The caller sets the encoding by where the text goes: Url for the address, Json or Xml for Data,
// Raw where the whole result is encoded afterwards or not at all.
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
    // Walks a path such as $.data.links[0].url down from the root, one name or index at a time. A
    // document that is not JSON gives "", and so does a step that leads nowhere: a wrong path
    // shows as an empty text and not as an exception.
    const QJsonDocument json = QJsonDocument::fromJson(QByteArray::fromStdString(document));
    if (json.isNull())
        return {};
    QJsonValue at = json.isArray() ? QJsonValue(json.array()) : QJsonValue(json.object());
    if (path.rfind("$", 0) == 0)
        path.erase(0, 1);
    std::size_t i = 0;
    while (i < path.size()) {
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
            // A quoted name in brackets may hold dots: ['a.b'] is one member, while a.b is two
            // steps.
            if (inside.size() >= 2 && (inside.front() == '\'' || inside.front() == '"') &&
                inside.back() == inside.front()) {
                at = at.toObject().value(QString::fromStdString(inside.substr(1, inside.size() - 2)));
            } else {
                bool ok = false;
                const int index = QString::fromStdString(inside).toInt(&ok);
                if (!ok || !at.isArray())
                    return {};
                const QJsonArray array = at.toArray();
                // An index out of range, also a negative one, gives null, from which later steps
                // find nothing.
                at = index >= 0 && index < array.size() ? array.at(index) : QJsonValue();
            }
            continue;
        }
        const auto end = path.find_first_of(".[", i);
        const std::string name = path.substr(i, end == std::string::npos ? std::string::npos : end - i);
        i = end == std::string::npos ? path.size() : end;
        at = at.toObject().value(QString::fromStdString(name));
    }
    // Text comes without its quotes, and an array or object as compact JSON, so it can serve as
    // the document of another call. Null and missing members give "".
    switch (at.type()) {
    case QJsonValue::String:
        return at.toString().toStdString();
    case QJsonValue::Double: {
        const double d = at.toDouble();
        return d == double(qint64(d)) && d > -9e15 && d < 9e15 ? std::to_string(qint64(d))
                                                               : QString::number(d, 'g', 17).toStdString();
    }
    case QJsonValue::Bool:
        return at.toBool() ? "true" : "false";
    case QJsonValue::Array:
        return QJsonDocument(at.toArray()).toJson(QJsonDocument::Compact).toStdString();
    case QJsonValue::Object:
        return QJsonDocument(at.toObject()).toJson(QJsonDocument::Compact).toStdString();
    default:
        return {};
    }
}

std::string XPath(const std::string& document, const std::string& path)
{
    sys::TXMLDocument xml;
    // An answer that is not XML gives an empty text, as JsonPath does for one that is not JSON.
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
    // Read evaluates the templates once, so a bad pattern written out in a definition is refused
    // there and not at the first link.
    if (!re.isValid())
        throw Exception("not a regular expression: " + pattern);
    const QRegularExpressionMatch match = re.match(QString::fromStdString(text));
    if (!match.hasMatch())
        return {};
    bool number = false;
    const int index = QString::fromStdString(group).toInt(&number);
    // No group means the whole match, a number a group by its place, other text a named group. The
    // pattern id=(\d+) on "id=42" gives "id=42" without a group and "42" for 1.
    if (group.empty())
        return match.captured(0).toStdString();
    return (number ? match.captured(index) : match.captured(QString::fromStdString(group))).toStdString();
}

// ---- the current syntax

class Evaluator
{
public:
    // Holds a view of the text and a reference to the context, so both must outlive it.
    Evaluator(std::string_view text, Context& context) : s_(text), c_(context) {}

    // At the top level bars and closing braces are plain text, so "a|b}" comes out as it is; the
    // ending character has a use only inside a call.
    std::string Run()
    {
        char ended = 0;
        return Text(false, &ended, 0);
    }

private:
    std::string Text(bool inArguments, char* ended, int depth)
    {
        std::string out, literal;
        // Percent tokens are replaced in the template's own text alone. What a call returns, a
        // link with "%y" in it say, is added to the result directly and stays as it is.
        auto flush = [&] {
            out += c_.percentTokens ? ExpandPercentTokens(literal) : literal;
            literal.clear();
        };
        while (i_ < s_.size()) {
            const char c = s_[i_];
            // A backslash makes the next character plain, whatever it is. As the last character it
            // has nothing to escape and is kept.
            if (c == '\\' && i_ + 1 < s_.size()) {
                literal += s_[i_ + 1];
                i_ += 2;
                continue;
            }
            if (c == '{') {
                // The text before the call must go out first, or it would follow the call's
                // result.
                flush();
                ++i_;
                out += Call(depth + 1);
                continue;
            }
            // Both characters end an argument and are consumed; the caller learns from the ending
            // character whether another argument follows.
            if (inArguments && (c == '|' || c == '}')) {
                flush();
                *ended = c;
                ++i_;
                return out;
            }
            literal += c;
            ++i_;
        }
        // The top level may end anywhere, an argument only at a bar or a brace.
        if (inArguments)
            throw Exception("a \"{\" without its \"}\"");
        flush();
        return out;
    }

    // Entered with i_ behind the opening brace. A colon starts the arguments, which are full
    // templates themselves: {base64:{input}} evaluates {input} first and hands Apply its text.
    std::string Call(int depth)
    {
        // A call in the outermost text has depth 1, so 16 nested calls are taken. Text and Call
        // call each other, and the limit bounds that recursion.
        if (depth > 16)
            throw Exception("calls nested too deep");
        const std::size_t start = i_;
        while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_'))
            ++i_;
        const std::string name = Lower(s_.substr(start, i_ - start));
        std::vector<std::string> args;
        if (i_ < s_.size() && s_[i_] == '}') {
            ++i_;
        } else if (i_ < s_.size() && s_[i_] == ':') {
            ++i_;
            // {random:a|b} gives two arguments, {json:} one empty argument, and {json} none.
            for (char ended = 0; ended != '}';)
                args.push_back(Text(true, &ended, depth));
        } else {
            throw Exception("unknown syntax at \"{" + std::string(s_.substr(start, 16)) + "\"");
        }
        return Apply(name, args);
    }

    std::string Response() const { return c_.answer ? c_.answer->body : std::string(); }

    std::string Apply(const std::string& name, const std::vector<std::string>& a)
    {
        // A missing argument reads as "", so the branches count the arguments only where their
        // number changes the meaning.
        const auto arg = [&a](std::size_t n) { return n < a.size() ? a[n] : std::string(); };
        if (name == "input")
            return Encode(c_.input, c_.encoding);
        // Known to the syntax but empty, as a shortened link has no file.
        if (name == "filename")
            return {};
        if (name == "response")
            return Response();
        if (name == "responseurl")
            return c_.answer ? c_.answer->url : std::string();
        if (name == "header") {
            // The first header of that name wins, in whatever case the server wrote it.
            if (c_.answer)
                for (const auto& [header, value] : c_.answer->headers)
                    if (EqualNoCase(header, arg(0)))
                        return value;
            return {};
        }
        // With two arguments the first is the document, which lets a call work on the result of
        // another; with one it is the path, and the answer's body is the document.
        if (name == "json")
            return a.size() >= 2 ? JsonPath(a[0], a[1]) : JsonPath(Response(), arg(0));
        if (name == "xml")
            return a.size() >= 2 ? XPath(a[0], a[1])
                                 : (c_.answer ? XPath(Response(), arg(0)) : std::string());
        if (name == "regex") {
            // Three arguments are text, pattern and group; fewer are pattern and group on the
            // answer. To search another text the group must be given, even if it is empty.
            if (a.size() >= 3)
                return Regex(a[0], a[1], a[2]);
            return Regex(Response(), arg(0), arg(1));
        }
        if (name == "random") {
            if (a.empty())
                return {};
            // The arguments have all been evaluated by now, so a question inside one option is
            // asked even if another option is picked.
            return a[QRandomGenerator::global()->bounded(quint32(a.size()))];
        }
        if (name == "base64") {
            std::string joined;
            // The bars parted the arguments but belong to the text to encode, so they are put
            // back.
            for (std::size_t n = 0; n < a.size(); ++n)
                joined += (n ? "|" : "") + a[n];
            return QByteArray::fromStdString(joined).toBase64().toStdString();
        }
        if (name == "outputbox") {
            // Counts only while an answer is read. The text goes to the list and not into the
            // template's result.
            if (c_.outputs && c_.answer)
                c_.outputs->push_back(arg(0));
            return {};
        }
        if (name == "select" || name == "prompt" || name == "inputbox") {
            Question q;
            if (name == "select") {
                q.kind = Question::Kind::Select;
                // A select has no title, so its name is its place in the count: "select",
                // "select2" and so on. The count must start at the same value when questions are
                // collected and when they are answered, or an answer is looked up under another
                // name.
                ++c_.selects;
                q.name = c_.selects == 1 ? "select" : "select" + std::to_string(c_.selects);
                q.title = q.name;
                q.options = a;
                q.defaultValue = arg(0);
            } else {
                q.title = arg(0);
                // The title is also the name, so two prompts with one title share one answer.
                q.name = q.title.empty() ? name : q.title;
                q.defaultValue = arg(1);
            }
            // Collecting: the question is noted and its default stands in, so the rest of the
            // template is evaluated and its questions are found too.
            if (c_.questions) {
                c_.questions->push_back(q);
                return q.defaultValue;
            }
            // Outside the collecting mode an answer must be there, if only an empty one; the
            // default is not filled in here.
            const auto answer = c_.answers.find(q.name);
            if (answer == c_.answers.end())
                throw Exception("\"" + q.name + "\" needs an answer");
            return answer->second;
        }
        // Both names need the sealed function in the context; without it they fall through to the
        // exception below like an unknown call.
        if (name == "snipwellkey" && c_.sealed)
            return c_.key;
        if (name == "snipwellsealed" && c_.sealed)
            return c_.sealed(arg(0));
        throw Exception("unknown syntax {" + name + (a.empty() ? "" : ":…") + "}");
    }

    std::string_view s_;
    Context& c_;
    std::size_t i_ = 0;
};

std::string Trimmed(const std::string& text)
{
    return sys::Trim(text);
}

// Numbers and booleans are taken as the text they have in the file, so a Version of 17 without
// quotes works. Missing and null both give "", which callers treat alike.
std::string StringMember(const Json& root, std::string_view name)
{
    const Json* member = root.Find(name);
    if (!member || member->kind == Json::Kind::Null)
        return {};
    if (member->kind == Json::Kind::Object || member->kind == Json::Kind::Array)
        throw Exception(std::string(name) + " must be a text");
    return member->text;
}

// A list and not a map: order and repeated names are kept, as both can matter in a query or a
// form. A null value becomes an empty text, a nested one is an error.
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
    // Gives the first place that holds the token, as group and name, such as "Headers/X-Api-Key".
    // Headers come first, then parameters, arguments and Data.
    for (const auto& [group, pairs] :
         {std::pair{"Headers", &d.headers}, std::pair{"Parameters", &d.parameters},
          std::pair{"Arguments", &d.arguments}})
        for (const auto& [name, value] : *pairs)
            if (value.find(kKeyToken) != std::string::npos)
                return std::string(group) + "/" + name;
    std::string inData;
    // ReplaceDataSecrets serves as a search here: the callback notes the first field and returns
    // nothing, so Data is not changed.
    if (d.data.find(kKeyToken) != std::string::npos)
        ReplaceDataSecrets(d, [&inData](const std::string& field, const std::string& value) {
            if (inData.empty() && value.find(kKeyToken) != std::string::npos)
                inData = field;
            return std::optional<std::string>();
        });
    return inData;
}

} // namespace

// Names match in any case. The pointer leads into the member list, so it holds only until that
// list changes. A null pointer means no such member, which is not the same as a member whose value
// is null.
const Json* Json::Find(std::string_view name) const
{
    for (const auto& [key, value] : members)
        if (EqualNoCase(key, name))
            return &value;
    return nullptr;
}

Json ParseJson(std::string_view text)
{
    return JsonReader(text).Document();
}

std::string WriteJson(const Json& v, int indent)
{
    // The indent is the column of the line on which the value starts; children go two further, and
    // the closing bracket returns to it.
    const std::string pad(std::size_t(indent + 2), ' '), end(std::size_t(indent), ' ');
    switch (v.kind) {
    case Json::Kind::Null:
        return "null";
    case Json::Kind::Bool:
    case Json::Kind::Number:
        return v.text;
    case Json::Kind::String:
        return Quote(v.text);
    case Json::Kind::Array: {
        if (v.items.empty())
            return "[]";
        std::string out = "[\n";
        for (std::size_t n = 0; n < v.items.size(); ++n)
            out += pad + WriteJson(v.items[n], indent + 2) + (n + 1 < v.items.size() ? ",\n" : "\n");
        return out + end + "]";
    }
    case Json::Kind::Object: {
        if (v.members.empty())
            return "{}";
        std::string out = "{\n";
        for (std::size_t n = 0; n < v.members.size(); ++n)
            out += pad + Quote(v.members[n].first) + ": " + WriteJson(v.members[n].second, indent + 2) +
                   (n + 1 < v.members.size() ? ",\n" : "\n");
        return out + end + "}";
    }
    }
    return "null";
}

bool IsSecretName(std::string_view name)
{
    // A part of the name is enough, so "X-Api-Key" and "access_token" count. The result decides
    // which members of Data ReplaceDataSecrets offers to its callback, and it turns redirects off
    // in BuildRequest.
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
    // The scheme is taken off a lowered copy first, so that "Bearer <token>" is judged by
    // "<token>" alone.
    std::string lower = Lower(sys::Trim(std::string(value)));
    for (const char* scheme : {"bearer ", "token ", "basic "})
        if (lower.rfind(scheme, 0) == 0)
            lower.erase(0, std::string_view(scheme).size());
    if (lower.empty())
        return true;
    if ((lower.front() == '<' && lower.back() == '>') || (lower.front() == '[' && lower.back() == ']'))
        return true;
    // These parts count anywhere in the value, as in "YOUR-API-KEY"; the words further down count
    // only as the whole value, since a real key may well contain "key".
    for (const char* hint : {"your", "here", "xxxx", "changeme", "replace", "insert", "placeholder"})
        if (lower.find(hint) != std::string::npos)
            return true;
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

std::string ReplaceDataSecrets(
    const Definition& d,
    const std::function<std::optional<std::string>(const std::string& field, const std::string& value)>&
        replace)
{
    // Only a JSON body has member names to go by; other kinds come back unchanged.
    if (d.body != "JSON" || d.data.empty())
        return d.data;
    Json root;
    try {
        root = ParseJson(d.data);
    } catch (const std::exception&) {
        return d.data; // {input} outside a string, say: nothing to find by name
    }
    bool changed = false;
    // Goes down through arrays and objects. A text under a secret name is handed over as "Data/"
    // and the name, without the path to it; an object under such a name is searched in its turn,
    // so {"auth":{"token":"x"}} gives "Data/token".
    std::function<void(Json&)> walk = [&](Json& value) {
        for (Json& item : value.items)
            walk(item);
        for (Json::Member& member : value.members) {
            if (member.second.kind == Json::Kind::String && IsSecretName(member.first)) {
                // An empty optional leaves the value alone, while a text, even an empty one,
                // replaces it.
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
    // Written anew only after a change, so an untouched Data keeps its own spacing.
    return changed ? WriteJson(root) : d.data;
}

std::string SealedToken(const std::string& name)
{
    // The name is escaped so that Evaluate reads it as one argument even with a bar or a brace in
    // it.
    return "{snipwellsealed:" + EscapeArgument(name) + "}";
}

std::string ExpandPercentTokens(std::string_view text)
{
    if (text.find('%') == std::string_view::npos)
        return std::string(text);
    // Read once, so the date and time tokens of one text belong to the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale english(QLocale::English);
    auto* random = QRandomGenerator::global();
    // Draws one character for each call, so "%rn%rn%rn" is three separate digits.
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
        // "%unix" begins with the kept "%un" and would be copied as it is without this exception.
        // The kept ones must be found before the table is tried: "%width" would otherwise turn
        // into the weekday and "idth".
        if (text[i] == '%' && text.substr(i, 5) != "%unix") {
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
            for (const auto& [token, value] : tokens) {
                const std::string_view t(token);
                if (text.substr(i, t.size()) == t) {
                    out += value();
                    i += t.size();
                    replaced = true;
                    break;
                }
            }
        }
        // A percent sign that starts no token is an ordinary character, so "100%" stays.
        if (!replaced)
            out += text[i++];
    }
    return out;
}

// Changes the context on its way: the select count goes up, and questions and output texts are
// added to its lists. The order in which callers evaluate their templates therefore decides the
// names of the selects.
std::string Evaluate(std::string_view text, Context& context)
{
    return Evaluator(text, context).Run();
}

// The order of the steps matters: the older syntax is rewritten first, so that the later checks of
// the host, of Data and of the templates see one syntax only. With kept set, the key and sealed
// tokens are admitted.
Definition Read(std::string_view text, bool kept)
{
    // Checked before the parser builds a tree from the text.
    if (text.size() > kMaxFileBytes)
        throw Exception("the file is larger than " + std::to_string(kMaxFileBytes / 1024) +
                        " KiB; a definition is a few hundred bytes");
    const Json root = ParseJson(text);
    if (root.kind != Json::Kind::Object)
        throw Exception("not a custom-uploader definition (a JSON object)");
    Definition d;
    d.version = StringMember(root, "Version");
    d.name = Trimmed(StringMember(root, "Name"));
    d.destinationType = StringMember(root, "DestinationType");
    bool shortener = false;
    // The type is a list parted by commas, so "ImageUploader, URLShortener" is taken for its
    // second entry.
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
    // POST when neither name is given. Put in upper case here, so the comparisons below can be
    // exact.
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
            d.parameters.insert(d.parameters.end(), d.arguments.begin(), d.arguments.end());
            // Clearing the arguments also makes the body kind below "None", as they now travel in
            // the address.
            d.arguments.clear();
        }
        body = d.arguments.empty() ? "None" : "MultipartFormData";
    }
    static const char* const kBodies[] = {"None", "MultipartFormData", "FormURLEncoded", "JSON", "XML"};
    if (EqualNoCase(body, "Binary"))
        throw Exception("a Binary body sends a file; a link shortener sends none");
    const auto known = std::find_if(std::begin(kBodies), std::end(kBodies),
                                    [&](const char* b) { return EqualNoCase(b, body); });
    if (known == std::end(kBodies))
        throw Exception("the body kind " + body +
                        " is not one of None, MultipartFormData, FormURLEncoded, JSON and XML");
    // The spelling of the table is stored, so "json" becomes "JSON" and later code can compare
    // with ==.
    d.body = *known;

    // The older syntax: dollar signs, and regular expressions by their place in RegexList.
    std::vector<std::string> regexList;
    if (const Json* list = root.Find("RegexList"); list && list->kind == Json::Kind::Array)
        for (const Json& item : list->items)
            regexList.push_back(item.text);
    const std::vector<int> version = VersionNumbers(d.version);
    // Vectors compare number by number: 13.7.1 and 12.9 are old, 13.10 and 14 are not. A
    // comparison as text would put 13.10 before 13.7.1.
    bool dollars = !d.version.empty() && version <= std::vector<int>{13, 7, 1};
    if (d.version.empty()) {
        // Without a version the content decides: one known dollar token in these fields makes the
        // whole file count as older syntax.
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
            const std::string was(old), now = "{" + was.substr(1, was.size() - 2) + "}";
            // "$input$" becomes "{input}", and the search goes on behind the new text. Braces in
            // Data are not escaped, as they may be the JSON's own.
            for (auto at = d.data.find(was); at != std::string::npos; at = d.data.find(was, at + now.size()))
                d.data.replace(at, was.size(), now);
        }
    }

    // The address a request goes to is written out: scheme and host are never left to the syntax, so a
    // key goes to that host and no other.
    const QString address = QString::fromStdString(d.requestUrl);
    if (!address.startsWith("http://", Qt::CaseInsensitive) &&
        !address.startsWith("https://", Qt::CaseInsensitive))
        throw Exception(d.requestUrl.empty() ? "the file has no RequestURL"
                                             : "the request URL must be an http:// or https:// address: " +
                                                   sys::Printable(d.requestUrl));
    const qsizetype hostStart = address.indexOf("//") + 2;
    qsizetype hostEnd = address.indexOf(QRegularExpression("[/?#]"), hostStart);
    if (hostEnd < 0)
        hostEnd = address.size();
    const QString origin = address.left(hostEnd);
    // A template for a self-hosted server: "[your instance]", "<your-domain>", "{your_server}" (a name the
    // syntax does not know). The host is then the one the user gives.
    static const QRegularExpression placeholder(R"(^https?://(\[[^\]/?#]*\]|<[^>/?#]*>|\{[^}/?#]*\})$)",
                                                QRegularExpression::CaseInsensitiveOption);
    const QString braced = origin.mid(hostStart);
    // A braced call that the syntax knows, such as {input}, has the shape of a placeholder but is
    // none; it goes on to the branch that refuses it.
    if (placeholder.match(origin).hasMatch() &&
        !(braced.startsWith('{') &&
          KnownName(braced.mid(1, braced.size() - 2).section(':', 0, 0).toStdString()))) {
        // The whole start, scheme included, moves here and requestUrl keeps what follows.
        // BuildRequest then puts the user's server in front, and Write joins the two again.
        d.hostPlaceholder = origin.toStdString();
        d.requestUrl = d.requestUrl.substr(std::size_t(hostEnd));
    } else if (origin.contains('{') || origin.contains('%') || origin.contains('\\') ||
               origin.contains('@') || !services::IsServerAddress(origin.toStdString())) {
        // A brace, percent sign or backslash could give another host than the one that can be read
        // here, and an at sign makes what stands before it user information and what follows it
        // the host.
        throw Exception("the request URL's host must be written out: " + sys::Printable(d.requestUrl));
    }
    // A query in the request URL is taken as parameters, in front of the others.
    if (const auto query = d.requestUrl.find('?'); query != std::string::npos) {
        Pairs fromQuery;
        for (const QString& part :
             QString::fromStdString(d.requestUrl.substr(query + 1)).split('&', Qt::SkipEmptyParts)) {
            const qsizetype equals = part.indexOf('=');
            const auto decode = [](const QString& t) {
                // Plus signs become blanks before the percent decoding; the other way round a
                // "%2B" would end up as a blank too.
                return QUrl::fromPercentEncoding(QString(t).replace('+', ' ').toUtf8()).toStdString();
            };
            // "format=simple&raw" gives the pair format and simple, then raw with an empty value,
            // which BuildRequest writes without an equals sign.
            fromQuery.emplace_back(decode(equals < 0 ? part : part.left(equals)),
                                   equals < 0 ? std::string() : decode(part.mid(equals + 1)));
        }
        d.requestUrl.erase(query);
        // As pairs, the query is evaluated and encoded by BuildRequest like the other parameters,
        // and the address is free for the one question mark added there.
        d.parameters.insert(d.parameters.begin(), fromQuery.begin(), fromQuery.end());
    }
    // A nameless definition takes its host as its name; with a placeholder there is no host yet.
    if (d.name.empty())
        d.name = d.hostPlaceholder.empty() ? QUrl(origin).host().toStdString() : std::string("self-hosted");
    if (engine::HasControlCharacter(d.name) || d.name.size() > 100)
        throw Exception("the name holds a control character or is longer than 100 bytes");

    if (d.body == "JSON" || d.body == "XML")
        if (const std::string problem = DataSyntaxProblem(d.data, kept); !problem.empty())
            throw Exception(problem);

    // Every template read once: an unknown name or a broken call is refused now, not at the first link.
    Context check;
    std::vector<Question> questions;
    // A list for questions puts the evaluator in its collecting mode; without it a prompt would
    // throw for want of an answer.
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
        // Noted after the request's templates and before those of the answer: ReadAnswer goes on
        // counting from here.
        d.requestSelects = check.selects;
        Evaluate(d.url, check);
        Evaluate(d.errorMessage, check);
    } catch (const std::exception& e) {
        throw Exception(std::string("unknown syntax: ") + e.what());
    }
    // Comes last, when rewritten tokens and query parameters are in their final places.
    d.keyField = KeyFieldOf(d);
    return d;
}

std::string Write(const Definition& d)
{
    // Builds the file anew from the definition: brace syntax, one RequestMethod, the query under
    // Parameters. Empty parts are left out, and Read gives them back as empty.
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
    root.members.emplace_back("RequestURL", text(d.hostPlaceholder + d.requestUrl));
    if (!d.parameters.empty())
        root.members.emplace_back("Parameters", pairs(d.parameters));
    if (!d.headers.empty())
        root.members.emplace_back("Headers", pairs(d.headers));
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

services::Request BuildRequest(const Definition& d, Context& c)
{
    // Each request starts its own count and has no answer, so a context used before gives the same
    // names again and calls on the response give "".
    c.selects = 0;
    c.answer = nullptr;
    services::Request request;
    request.method = d.method;
    // In an address "%d0" is an encoded byte; with tokens on, its "%d" would become the day of the
    // month.
    c.percentTokens = false;
    c.encoding = Encoding::Url;
    request.url = Evaluate(d.requestUrl, c);
    // While questions are only being collected the server may still be empty, so the check inside
    // is left to a real run.
    if (!d.hostPlaceholder.empty()) {
        // Checked as every server address is; the key goes there and nowhere else.
        if (!c.questions && !services::IsServerAddress(c.server))
            throw Exception(d.name + " needs the address of your server (it was published for \"" +
                            d.hostPlaceholder + "\")");
        std::string server = c.server;
        while (!server.empty() && server.back() == '/')
            server.pop_back();
        request.url = server + request.url;
    }
    // Names and values whole, percent-encoded: {input} in them is encoded with the rest.
    c.percentTokens = true;
    c.encoding = Encoding::Raw;
    std::string query;
    for (const auto& [name, value] : d.parameters) {
        const std::string v = Evaluate(value, c);
        // An empty value leaves the name alone, without an equals sign; some services read the two
        // forms differently.
        query += (query.empty() ? "" : "&") + PercentEncode(Evaluate(name, c)) +
                 (v.empty() ? "" : "=" + PercentEncode(v));
    }
    if (!query.empty())
        request.url += "?" + query;
    bool contentType = false;
    for (const auto& [name, value] : d.headers) {
        const std::string n = Evaluate(name, c), v = Evaluate(value, c);
        if (EqualNoCase(n, "Content-Type")) {
            if (d.body == "MultipartFormData")
                continue; // only we know the boundary
            // The definition's own Content-Type then wins over the one derived from the body kind.
            contentType = true;
        }
        request.headers.push_back(n + ": " + v);
    }
    // A secret in the headers or the address goes nowhere else: no redirect is followed.
    request.followRedirects =
        d.keyField.empty() && KeyFieldOf(d).empty() && d.data.find("{snipwellsealed:") == std::string::npos;
    // A secret may also be written out in the definition with no token in it, so the names are
    // looked at too.
    for (const Pairs* pairs : {&d.parameters, &d.headers})
        for (const auto& pair : *pairs)
            if (IsSecretName(pair.first))
                request.followRedirects = false;
    std::string type;
    if (d.body == "FormURLEncoded") {
        type = "application/x-www-form-urlencoded";
        // Unlike in the query, the equals sign is written even for an empty value.
        for (const auto& [name, value] : d.arguments)
            request.body += (request.body.empty() ? "" : "&") + PercentEncode(Evaluate(name, c)) + "=" +
                            PercentEncode(Evaluate(value, c));
    } else if (d.body == "MultipartFormData") {
        // A fresh random id for each request, so that the boundary does not turn up inside a
        // value.
        const std::string boundary =
            "----snipwell" + QUuid::createUuid().toString(QUuid::Id128).toStdString();
        type = "multipart/form-data; boundary=" + boundary;
        for (const auto& [name, value] : d.arguments) {
            // A quote or a line break would end the name or the header line early, so each becomes
            // an underscore.
            std::string field = Evaluate(name, c);
            for (char& ch : field)
                if (ch == '"' || ch == '\r' || ch == '\n')
                    ch = '_';
            // The empty line parts the header from the value, and the line break after the value
            // belongs to the next boundary.
            request.body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + field +
                            "\"\r\n\r\n" + Evaluate(value, c) + "\r\n";
        }
        request.body += "--" + boundary + "--\r\n";
    } else if (d.body == "JSON" || d.body == "XML") {
        type = d.body == "JSON" ? "application/json" : "application/xml";
        // Only {input} and {filename} are replaced in the data; the rest is sent as written.
        request.body = ExpandPercentTokens(d.data);
        // Percent tokens have been replaced by now, so those in the link itself are left as they
        // are. The link is escaped for the format it goes into.
        const std::string input = Encode(c.input, d.body == "JSON" ? Encoding::Json : Encoding::Xml);
        for (const char* token : {"{input}", "{filename}"}) {
            const std::string t(token), value = t == "{input}" ? input : std::string();
            // The search runs on a lowered copy, so "{Input}" is found too. It resumes behind the
            // value put in; a link that holds "{input}" itself would otherwise be replaced without
            // end.
            for (auto at = Lower(request.body).find(t); at != std::string::npos;
                 at = Lower(request.body).find(t, at + value.size()))
                request.body.replace(at, t.size(), value);
        }
        // A kept file's secrets in the data: the key box's key, and values kept sealed.
        if (c.sealed) {
            const Encoding encoding = d.body == "JSON" ? Encoding::Json : Encoding::Xml;
            // Escaped like the input, so that a quote in the key does not end the string around
            // it.
            const std::string key = Encode(c.key, encoding);
            for (auto at = request.body.find(kKeyToken); at != std::string::npos;
                 at = request.body.find(kKeyToken, at + key.size()))
                request.body.replace(at, kKeyToken.size(), key);
            const std::string sealedStart = "{snipwellsealed:";
            // Each token names a field up to its closing brace; the value for it comes from the
            // context, and the search goes on behind it. A token without its brace ends the loop.
            for (auto at = request.body.find(sealedStart); at != std::string::npos;) {
                const auto end = request.body.find('}', at);
                if (end == std::string::npos)
                    break;
                const std::string field =
                    request.body.substr(at + sealedStart.size(), end - at - sealedStart.size());
                const std::string value = Encode(c.sealed(field), encoding);
                request.body.replace(at, end + 1 - at, value);
                at = request.body.find(sealedStart, at + value.size());
            }
        }
    }
    // Multipart adds its own header in each case, since the boundary is in it. A body of kind
    // "None" has no type and adds nothing.
    if (!type.empty() && (!contentType || d.body == "MultipartFormData"))
        request.headers.push_back("Content-Type: " + type);
    return request;
}

std::vector<Question> Questions(const Definition& d, const std::string& key)
{
    // A trial run of BuildRequest whose request is thrown away; what stays are the questions noted
    // on the way, in the order they are met. Sealed values are empty texts here, as nothing is
    // sent.
    std::vector<Question> questions;
    Context c;
    c.key = key;
    c.sealed = [](const std::string&) { return std::string(); };
    c.questions = &questions;
    BuildRequest(d, c);
    // The count of selects is not reset in between, so the numbers go on from those of the
    // request.
    for (const std::string* t : {&d.url, &d.errorMessage})
        Evaluate(*t, c);
    return questions;
}

services::Outcome ReadAnswer(const Definition& d, const services::Answer& answer, Context& c)
{
    // Questions in the answer's templates follow those of the request in their numbering.
    c.selects = d.requestSelects;
    // Turns the context from building to reading: calls on the response now find their data,
    // {input} is no longer encoded, and percent signs in a template stay as written.
    c.answer = &answer;
    c.encoding = Encoding::Raw;
    c.percentTokens = false;
    // Filled by {outputbox} while a template is evaluated; the texts reach the outcome's message
    // only on success.
    std::vector<std::string> outputs;
    c.outputs = &outputs;
    if (answer.status >= 200 && answer.status < 300) {
        // Without a URL template the whole body is the link, as services with plain-text answers
        // send it; trimming takes off a line break at its end.
        const std::string link = Trimmed(d.url.empty() ? answer.body : Evaluate(d.url, c));
        // Throws when the text is no web address, so an error page sent with status 200 does not
        // pass as a link.
        services::Outcome outcome = services::detail::LinkOrFailure(link);
        for (const std::string& text : outputs)
            outcome.message += (outcome.message.empty() ? "" : "\n") + text;
        return outcome;
    }
    std::string text;
    if (!d.errorMessage.empty()) {
        // A template that cannot be evaluated must not replace the service's refusal with an
        // exception of its own: the reason is logged, the text stays empty, and ErrorOrFailure
        // reports the failure.
        try {
            text = Trimmed(Evaluate(d.errorMessage, c));
        } catch (const std::exception& e) {
            qWarning("custom service: the error message could not be read: %s", e.what());
        }
    }
    return services::detail::ErrorOrFailure(text);
}

} // namespace engine::services::sxcu
