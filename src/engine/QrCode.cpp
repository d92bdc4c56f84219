// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/QrCode.h"

#include "engine/Language.h"
#include "system/SharedLibrary.h"
#include "system/SysUtils.h"

#include <QCoreApplication>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <qrencode.h>

namespace engine
{

namespace
{

constexpr int kQuietZone = 4;

// libqrencode is opened when the first code is drawn: most runs draw none.
struct QrencodeApi {
    decltype(&::QRinput_new2) inputNew;
    decltype(&::QRinput_appendECIheader) inputAppendEci;
    decltype(&::QRinput_append) inputAppend;
    decltype(&::QRinput_free) inputFree;
    decltype(&::QRcode_encodeInput) encodeInput;
    decltype(&::QRcode_free) codeFree;
};

const QrencodeApi& Qr()
{
    static const QrencodeApi api = [] {
        static sys::SharedLibrary library(sys::SharedLibrary::Known::QrEncode);
        QrencodeApi a{};
        library.Resolve(a.inputNew, "QRinput_new2");
        library.Resolve(a.inputAppendEci, "QRinput_appendECIheader");
        library.Resolve(a.inputAppend, "QRinput_append");
        library.Resolve(a.inputFree, "QRinput_free");
        library.Resolve(a.encodeInput, "QRcode_encodeInput");
        library.Resolve(a.codeFree, "QRcode_free");
        return a;
    }();
    return api;
}

} // namespace

QrCode EncodeQr(const std::string& text)
{
    // Byte mode with an explicit length: a link may hold any byte. Text beyond ASCII says it is UTF-8
    // (ECI 26); without it readers guess, and often guess Shift-JIS.
    const QrencodeApi& qr = Qr();
    std::unique_ptr<QRinput, decltype(QrencodeApi::inputFree)> input(qr.inputNew(0, QR_ECLEVEL_M),
                                                                     qr.inputFree);
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
    if (!input || (!ascii && qr.inputAppendEci(input.get(), 26) != 0) ||
        qr.inputAppend(input.get(), QR_MODE_8, int(text.size()),
                       reinterpret_cast<const unsigned char*>(text.data())) != 0)
        throw sys::Exception(Said(QT_TRANSLATE_NOOP("engine", "The QR code could not be made")));
    std::unique_ptr<QRcode, decltype(QrencodeApi::codeFree)> raw(qr.encodeInput(input.get()), qr.codeFree);
    if (!raw)
        throw sys::Exception(Said(errno == ERANGE
                                      ? QT_TRANSLATE_NOOP("engine", "The text is too long for a QR code")
                                      : QT_TRANSLATE_NOOP("engine", "The QR code could not be made")));
    QrCode code;
    code.size = raw->width + 2 * kQuietZone;
    code.dark.assign(std::size_t(code.size) * std::size_t(code.size), false);
    for (int y = 0; y < raw->width; ++y)
        for (int x = 0; x < raw->width; ++x)
            code.dark[std::size_t(y + kQuietZone) * std::size_t(code.size) + std::size_t(x + kQuietZone)] =
                (raw->data[y * raw->width + x] & 1) != 0;
    return code;
}

std::string QrSvg(const QrCode& code, int module)
{
    const std::string side = std::to_string(code.size * module);
    std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
        side + "\" height=\"" + side + "\" viewBox=\"0 0 " + std::to_string(code.size) + " " +
        std::to_string(code.size) + "\" shape-rendering=\"crispEdges\">\n<rect width=\"100%\" " +
        "height=\"100%\" fill=\"#fff\"/>\n<path fill=\"#000\" d=\"";
    for (int y = 0; y < code.size; ++y)
        for (int x = 0; x < code.size; ++x)
            if (code.Dark(x, y))
                svg += "M" + std::to_string(x) + " " + std::to_string(y) + "h1v1h-1z";
    return svg + "\"/>\n</svg>\n";
}

} // namespace engine
