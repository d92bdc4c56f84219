// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <string>

// Escapes a link for the "longUrl" query value: digits, Latin letters and "_" stay, a space becomes
// "+", every other byte (UTF-8 bytes included) becomes "%XX" with upper-case hex digits. The result
// is also a valid application/x-www-form-urlencoded value.
std::string EncodeQueryValue(const std::string& link);
// "%", the high and the low hex digit of the byte, and a terminating zero.
std::array<char, 4> PercentEscape(std::uint8_t value);
