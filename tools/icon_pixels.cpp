// SPDX-License-Identifier: GPL-3.0-or-later
// Build step: the window icon's PNGs as ARGB32 pixels in C++ source.
//   icon_pixels OUTPUT.inc ICON.png...
// The window sets its icon before it maps; reading a PNG at that point made Qt load every image-format
// plugin installed (GIF, ICO, JPEG and libjpeg) to find out which one reads it, a few milliseconds of
// every start. Pixels compiled in need no reader at all.
#include <QFile>
#include <QImage>
#include <QTextStream>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: icon_pixels OUTPUT.inc ICON.png...\n");
        return 2;
    }
    QString sizes;
    QString arrays;
    QTextStream out(&arrays);
    for (int i = 2; i < argc; ++i) {
        const QImage image = QImage(QString::fromLocal8Bit(argv[i])).convertToFormat(QImage::Format_ARGB32);
        if (image.isNull() || image.width() != image.height()) {
            std::fprintf(stderr, "icon_pixels: %s is not a square picture\n", argv[i]);
            return 1;
        }
        const int side = image.width();
        out << "inline constexpr unsigned int kIcon" << side << "[] = {";
        for (int y = 0; y < side; ++y) {
            out << "\n   ";
            for (int x = 0; x < side; ++x)
                out << " 0x" << QString::number(image.pixel(x, y), 16).rightJustified(8, '0') << ",";
        }
        out << "\n};\n";
        sizes += QString("    {%1, kIcon%1},\n").arg(side);
    }
    out << "struct IconPixels {\n    int side;\n    const unsigned int* argb;\n};\n"
        << "inline constexpr IconPixels kIconSizes[] = {\n"
        << sizes << "};\n";
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "icon_pixels: cannot write %s\n", argv[1]);
        return 1;
    }
    file.write("// Made by tools/icon_pixels.cpp from the icon's PNGs at build time; ARGB32, row by row.\n");
    file.write("#pragma once\n\nnamespace app::icon_pixels\n{\n\n");
    file.write(arrays.toUtf8());
    file.write("\n} // namespace app::icon_pixels\n");
    return file.error() == QFile::NoError ? 0 : 1;
}
