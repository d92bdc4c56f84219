#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sys
{

// Every failure of the program travels as one of these; the message is what the user may see.
class Exception : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Removes every character of code 32 or less from both ends; bytes of 128 and above are text, not blanks.
std::string Trim(std::string_view text);

// The text with each control character (C0 and DEL) written as "\xNN", for a message that names it.
std::string Printable(std::string_view text);
// A text from outside (a service's message) made safe to print on a terminal or show: as Printable,
// but line feeds and tabs stay, and the C1 controls (U+0080 to U+009F, which terminals also obey) are
// written as "\u0080" and so on.
std::string Displayable(std::string_view text);

// The code point of the well-formed UTF-8 sequence at `i` and its length in bytes; length 0 for a
// malformed, truncated or overlong sequence, a surrogate or a value above U+10FFFF.
struct Utf8Char {
    char32_t codePoint = 0;
    std::size_t length = 0;
};
Utf8Char DecodeUtf8(std::string_view text, std::size_t i);

// The toolkit's integer conversion: leading spaces, one sign, decimal digits or hexadecimal digits after
// "$", "x", "X", "0x" or "0X", nothing after the digits, the signed 32-bit range.
bool TryStrToInt(std::string_view text, std::int32_t& value);
std::int32_t StrToInt(std::string_view text);

} // namespace sys
