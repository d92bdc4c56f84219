// SPDX-License-Identifier: GPL-3.0-or-later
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
// A text from outside (a service's message, a history file's link) made safe to print on a terminal or
// show: as Printable, but line feeds and tabs stay; the C1 controls (U+0080 to U+009F, which terminals
// also obey) and the bidirectional embeddings, overrides and isolates (U+202A to U+202E, U+2066 to
// U+2069, which reorder what follows them on screen) are written as "\u0080" and so on, and a byte that
// is not part of well-formed UTF-8 (a lone 0x9B is an 8-bit CSI to some terminals) as "\x9B".
std::string Displayable(std::string_view text);
// As Displayable, for one field of a line (tab-separated output): line feeds and tabs are escaped too.
std::string DisplayableField(std::string_view text);
// A JSON text with the characters that Displayable escapes and JSON allows raw (the C1 controls and the
// bidirectional controls) written as \u escapes instead; it reads back as the same value. JSON writers
// escape C0 controls themselves.
std::string JsonDisplayable(std::string_view json);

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

// The API key is in memory in the clear while a request runs: no core dump may carry it to disk, as
// password managers do. Not dumpable also keeps other processes of the user from reading our memory
// through /proc or attaching a debugger; a program started under gdb is still debugged as usual. The
// sanitizer builds need to trace themselves for their leak check, so they stay dumpable. Each program
// that may hold a key calls it first thing.
void KeepMemoryOutOfDumps();

} // namespace sys
