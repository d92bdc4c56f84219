// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/QrCode.h"

#include <QImage>
#include <QWidget>
#include <string>

class QLabel;
class QPushButton;

namespace app
{

// The code as a picture: `module` pixels a module, black on white, the quiet zone included.
QImage QrImage(const engine::QrCode& code, int module);

// Writes `code` to `path` whole or not at all: SVG for a name ending in .svg, otherwise PNG at `module`
// pixels a module. Throws sys::Exception with the reason.
void SaveQr(const engine::QrCode& code, const QString& path, int module);

// A short link as a QR code that a phone reads from the screen, the link under it, "Copy image" and
// "Save…" (PNG or SVG by the name's ending), and a status line that says when either has done its
// work. Closing it deletes it.
class QrWindow : public QWidget
{
    Q_OBJECT
public:
    // Throws sys::Exception for a text too long for any QR code.
    explicit QrWindow(const std::string& text, QWidget* parent = nullptr);

    QLabel* imgCode;
    QLabel* lblLink;
    QPushButton* btnCopyImage;
    QPushButton* btnSave;
    QPushButton* btnClose; // a way out for a pointer, beside Escape and the title bar
    QLabel* lblStatus;     // what the last button did ("Copied"), empty until then

    void CopyImage();
    // Asks where, then SaveTo.
    void Save();
    // Writes the code to `path`: SVG for a name ending in .svg, PNG otherwise. Throws with the reason.
    void SaveTo(const QString& path) const;

private:
    engine::QrCode code_;
    int module_ = 8;
    QImage image_;
};

} // namespace app
