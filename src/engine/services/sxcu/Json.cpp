// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON of definition files, with object members kept in the order the file gives them.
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

// The size test comes first because std::equal with three iterators reads as many bytes of b as a
// has. "URL" equals "url", while "url" and "urls" differ before a byte is read. The casts are
// needed since std::tolower is undefined for negative char values.
bool EqualNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool HeaderLineProblem(std::string_view name, std::string_view value)
{
    // The length is given because the literal holds a NUL: built from the bare pointer, the view
    // would end there and search for CR and LF alone.
    constexpr std::string_view breaks("\r\n\0", 3);
    return name.find_first_of(breaks) != std::string_view::npos ||
           value.find_first_of(breaks) != std::string_view::npos;
}

// Works byte by byte and keeps the length, so a position found in the lowered copy is valid in the
// original. DataBody relies on this when it searches Lower(body) and then replaces in body.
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
    // Only a view is kept: the text must outlive the reader. The Json values copy what they take
    // from it.
    explicit JsonReader(std::string_view text) : s_(text) {}
    Json Document()
    {
        // Exactly one value is allowed, with blanks around it. Whatever is left after it fails,
        // such as the "x" of "truex".
        Json value = Value(0);
        Blank();
        if (i_ != s_.size())
            Fail("text after the JSON value");
        return value;
    }

private:
    // Reports the position reached, which can be one past the byte at fault, since some callers
    // step over a byte before judging it. Being noreturn, it lets More end without a return after
    // it.
    [[noreturn]] void Fail(const std::string& what) const
    {
        throw Exception("not JSON: " + what + " at byte " + std::to_string(i_));
    }
    void Blank()
    {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
            ++i_;
    }
    Json Value(int depth)
    {
        // The outermost value has depth 0 and each array or object adds one, so a value inside 65
        // containers is refused. This bounds the recursion, and with it the stack a file can use.
        if (depth > 64)
            Fail("nesting too deep");
        Blank();
        if (i_ >= s_.size())
            Fail("the text ends early");
        const char c = s_[i_];
        if (c == '{')
            return Object(depth);
        if (c == '[')
            return Array(depth);
        Json v;
        if (c == '"') {
            v.kind = Json::Kind::String;
            v.text = String();
            return v;
        }
        // Only the word's own bytes are compared and passed. What follows is judged by the caller,
        // which expects a comma, a closing bracket or the end of the text.
        for (const char* word : {"true", "false", "null"}) {
            const std::string_view w(word);
            if (s_.substr(i_, w.size()) == w) {
                i_ += w.size();
                v.kind = w == "null" ? Json::Kind::Null : Json::Kind::Bool;
                v.text = w;
                return v;
            }
        }
        // Whatever starts no other kind ends up here, so a stray character is reported by Number
        // as a missing value.
        return Number();
    }
    // Past `close` when it comes next (after blanks).
    bool Closes(char close)
    {
        Blank();
        if (i_ < s_.size() && s_[i_] == close) {
            ++i_;
            return true;
        }
        return false;
    }
    // After a member or an item: true for a comma, false for the closing `close`.
    bool More(char close)
    {
        Blank();
        if (i_ < s_.size() && s_[i_] == ',') {
            ++i_;
            return true;
        }
        if (Closes(close))
            return false;
        Fail(std::string("\",\" or \"") + close + "\" was expected");
    }
    Json Object(int depth)
    {
        Json v;
        v.kind = Json::Kind::Object;
        // Value has seen the opening brace but not passed it.
        ++i_;
        // The empty object is settled before the loop, as the loop insists on a name. For the same
        // reason {"a":1,} fails: after the comma a quote must come.
        if (Closes('}'))
            return v;
        do {
            Blank();
            if (i_ >= s_.size() || s_[i_] != '"')
                Fail("a member name was expected");
            std::string name = String();
            Blank();
            if (i_ >= s_.size() || s_[i_] != ':')
                Fail("\":\" was expected");
            ++i_;
            // A name given twice is kept twice, in file order; Find then returns the first.
            v.members.emplace_back(std::move(name), Value(depth + 1));
        } while (More('}'));
        return v;
    }
    Json Array(int depth)
    {
        Json v;
        v.kind = Json::Kind::Array;
        ++i_;
        if (Closes(']'))
            return v;
        // After a comma an item must follow, so [1,] fails when Number meets the bracket.
        do
            v.items.push_back(Value(depth + 1));
        while (More(']'));
        return v;
    }
    Json Number()
    {
        // The number stays as text and is not converted, so 1.50 or a twenty-digit id is written
        // back by WriteJson exactly as it was read.
        Json v;
        const std::size_t start = i_;
        if (i_ < s_.size() && s_[i_] == '-')
            ++i_;
        while (i_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '.' ||
                                  s_[i_] == 'e' || s_[i_] == 'E' || s_[i_] == '+' || s_[i_] == '-'))
            ++i_;
        // The last character has to be a digit, which refuses "-", "1." and "2e" as well as text
        // that is no number.
        if (i_ == start || !std::isdigit(static_cast<unsigned char>(s_[i_ - 1])))
            Fail("a value was expected");
        v.kind = Json::Kind::Number;
        v.text = s_.substr(start, i_ - start);
        return v;
    }
    unsigned Hex4()
    {
        if (i_ + 4 > s_.size())
            Fail("a broken \\u escape");
        unsigned value = 0;
        for (int k = 0; k < 4; ++k) {
            const char h = s_[i_++];
            // Each digit moves the earlier ones up four bits: "00e9" becomes 0xE9.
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
    // Appends a code point as one to four bytes, for example 0xE9 as C3 A9. String has already
    // joined or refused surrogates, so none arrives here.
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
            // The cast keeps bytes from 0x80 up out of this test; UTF-8 text is copied through as
            // it stands.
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

    // The text, and the position of the next unread byte, which all the reading methods share. A
    // method that succeeds leaves i_ just past what it took.
    std::string_view s_;
    std::size_t i_ = 0;
};

std::string Quote(const std::string& text)
{
    return services::detail::JsonString(text);
}

} // namespace detail

using namespace detail;
using sys::Exception;

// The first match in file order wins, also where two names differ only in case. The pointer leads
// into this value's members and is good only while they stay unchanged.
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
    // pad indents the children and end the closing bracket: at indent 0 the children stand two
    // spaces in and the bracket at the margin.
    const std::string pad(std::size_t(indent + 2), ' '), end(std::size_t(indent), ' ');
    switch (v.kind) {
    case Json::Kind::Null:
        return "null";
    case Json::Kind::Bool:
    case Json::Kind::Number:
        // Written from the stored text, so a Bool or Number made in code needs its text set, not
        // just its kind.
        return v.text;
    case Json::Kind::String:
        return Quote(v.text);
    case Json::Kind::Array: {
        if (v.items.empty())
            return "[]";
        std::string out = "[\n";
        // The comma depends on the position, as JSON allows none after the last item.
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

} // namespace engine::services::sxcu
