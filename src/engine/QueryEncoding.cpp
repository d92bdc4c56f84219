// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/QueryEncoding.h"

#include <cstring>

namespace
{

constexpr std::array<char, 4> Escape(std::uint8_t value)
{
    auto digit = [](int d) { return static_cast<char>(d < 10 ? '0' + d : 'A' + (d - 10)); };
    return {'%', digit(value >> 4), digit(value & 0x0F), '\0'};
}

} // namespace

std::array<char, 4> PercentEscape(std::uint8_t value)
{
    return Escape(value);
}

namespace
{

// Per byte: what it is written as (padded to four bytes) and how many of those bytes count.
struct EncoderTables {
    std::array<std::array<char, 4>, 256> text{};
    std::array<std::uint8_t, 256> length{};
};

constexpr EncoderTables MakeEncoderTables()
{
    EncoderTables t{};
    for (int b = 0; b < 256; ++b) {
        const bool kept =
            (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || b == '_' || (b >= 'a' && b <= 'z');
        if (kept || b == ' ') {
            t.text[b] = {static_cast<char>(kept ? b : '+'), 0, 0, 0};
            t.length[b] = 1;
        } else {
            t.text[b] = Escape(static_cast<std::uint8_t>(b));
            t.length[b] = 3;
        }
    }
    return t;
}
constexpr EncoderTables kEncoder = MakeEncoderTables();

} // namespace

std::string EncodeQueryValue(const std::string& link)
{
    // Runs on every request: one sized buffer, and every byte written as a fixed four-byte store whose
    // tail the next byte overwrites, so there is no branch per byte.
    std::string result(link.size() * 3 + 1, '\0');
    char* out = result.data();
    for (char c : link) {
        const auto b = static_cast<std::uint8_t>(c);
        std::memcpy(out, kEncoder.text[b].data(), 4);
        out += kEncoder.length[b];
    }
    result.resize(static_cast<std::size_t>(out - result.data()));
    return result;
}
