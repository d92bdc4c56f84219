// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace engine
{

// A QR code as modules, the quiet zone included: `size` by `size`, row by row, true for dark.
struct QrCode {
    int size = 0;
    std::vector<bool> dark{};
    bool Dark(int x, int y) const { return dark[std::size_t(y) * std::size_t(size) + std::size_t(x)]; }
};

// The QR code of `text` (libqrencode, 8-bit mode, error correction level M, the smallest version that
// holds it) with a quiet zone of 4 modules on every side, which libqrencode leaves to its caller and
// readers need. Throws sys::Exception for a text too long for any QR code.
QrCode EncodeQr(const std::string& text);

// The code as an SVG document, `module` units a module, black on white.
std::string QrSvg(const QrCode& code, int module = 8);

} // namespace engine
