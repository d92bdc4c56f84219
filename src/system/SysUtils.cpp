// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/SysUtils.h"

namespace sys
{

std::string Trim(std::string_view text)
{
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && blank(text[first]))
        ++first;
    while (last > first && blank(text[last - 1]))
        --last;
    return std::string(text.substr(first, last - first));
}

namespace
{

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

Utf8Char DecodeUtf8(std::string_view text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length;
    char32_t cp;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07;
    } else {
        return {};
    }
    if (i + length > text.size())
        return {};
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return {};
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return {};
    return {cp, length};
}

bool TryStrToInt(std::string_view text, std::int32_t& value)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }

    bool hex = false;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    if (i == text.size())
        return false;

    if (hex) {
        std::uint32_t acc = 0;
        int significant = 0;
        for (; i < text.size(); ++i) {
            int d = HexDigit(text[i]);
            if (d < 0)
                return false;
            if (acc != 0 || d != 0)
                ++significant;
            if (significant > 8)
                return false;
            acc = (acc << 4) | static_cast<std::uint32_t>(d);
        }
        // Eight hexadecimal digits fill all 32 bits, so "$FFFFFFFF" is -1, as the toolkit has it.
        std::uint32_t bits = negative ? 0u - acc : acc;
        value = static_cast<std::int32_t>(bits);
        return true;
    }

    std::int64_t acc = 0;
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9')
            return false;
        acc = acc * 10 + (c - '0');
        if (acc > limit)
            return false;
    }
    value = static_cast<std::int32_t>(negative ? -acc : acc);
    return true;
}

std::int32_t StrToInt(std::string_view text)
{
    std::int32_t value = 0;
    if (!TryStrToInt(text, value))
        throw Exception("'" + std::string(text) + "' is not a valid integer value");
    return value;
}

namespace
{

void AppendByteEscape(std::string& out, unsigned char b)
{
    static const char kHex[] = "0123456789ABCDEF";
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
}

} // namespace

std::string Printable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F)
            AppendByteEscape(out, b);
        else
            out += c;
    }
    return out;
}

namespace
{

// The characters that move or hide what a terminal shows after them although they are not C0 controls.
bool Disguising(char32_t c)
{
    return (c >= 0x80 && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void AppendCodeEscape(std::string& out, char32_t c)
{
    static const char kHex[] = "0123456789ABCDEF";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += kHex[(c >> shift) & 0xF];
}

std::string Escaped(std::string_view text, bool keepBreaks)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            const bool kept = keepBreaks && (b == '\n' || b == '\t');
            if ((b < 0x20 || b == 0x7F) && !kept)
                AppendByteEscape(out, b);
            else
                out += text[i];
            ++i;
            continue;
        }
        const Utf8Char c = DecodeUtf8(text, i);
        if (c.length == 0) {
            AppendByteEscape(out, b);
            ++i;
        } else if (Disguising(c.codePoint)) {
            AppendCodeEscape(out, c.codePoint);
            i += c.length;
        } else {
            out.append(text.substr(i, c.length));
            i += c.length;
        }
    }
    return out;
}

} // namespace

std::string Displayable(std::string_view text)
{
    return Escaped(text, true);
}

std::string DisplayableField(std::string_view text)
{
    return Escaped(text, false);
}

std::string JsonDisplayable(std::string_view json)
{
    std::string out;
    out.reserve(json.size());
    for (std::size_t i = 0; i < json.size();) {
        const Utf8Char c = static_cast<unsigned char>(json[i]) < 0x80 ? Utf8Char{} : DecodeUtf8(json, i);
        if (c.length > 0 && Disguising(c.codePoint)) {
            AppendCodeEscape(out, c.codePoint);
            i += c.length;
        } else {
            out += json[i++];
        }
    }
    return out;
}

} // namespace sys
