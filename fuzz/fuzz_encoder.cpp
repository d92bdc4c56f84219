// SPDX-License-Identifier: GPL-3.0-or-later
// The query encoder, trimming and the integer conversion on any bytes, with their invariants.
#include "engine/QueryEncoding.h"
#include "system/SysUtils.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string out = EncodeQueryValue(input);
    std::size_t expected = 0;
    for (unsigned char c : input) {
        const bool kept =
            (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z');
        expected += (kept || c == ' ') ? 1 : 3;
    }
    if (out.size() != expected)
        std::abort();
    // Decoding gives the input back.
    std::string back;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const char c = out[i];
        if (c == '+') {
            back += ' ';
        } else if (c == '%') {
            if (i + 2 >= out.size())
                std::abort();
            auto hex = [](char h) { return h <= '9' ? h - '0' : h - 'A' + 10; };
            if (!std::isxdigit(static_cast<unsigned char>(out[i + 1])) ||
                std::islower(static_cast<unsigned char>(out[i + 1])))
                std::abort();
            back += static_cast<char>(hex(out[i + 1]) * 16 + hex(out[i + 2]));
            i += 2;
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            back += c;
        } else {
            std::abort();
        }
    }
    if (back != input)
        std::abort();

    const std::string trimmed = sys::Trim(input);
    if (!trimmed.empty() && (static_cast<unsigned char>(trimmed.front()) <= 32 ||
                             static_cast<unsigned char>(trimmed.back()) <= 32))
        std::abort();

    std::int32_t value = 0;
    if (sys::TryStrToInt(input, value)) {
        // Whatever converts has no blank after it and fits the type by construction.
        if (!input.empty() && input.back() == ' ')
            std::abort();
    }
    return 0;
}
