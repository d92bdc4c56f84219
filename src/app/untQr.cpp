// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/untQr.h"

#include "system/AtomicFile.h"
#include "system/SysUtils.h"
#include "toolkit/Application.h"
#include "toolkit/Forms.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

namespace app
{

QImage QrImage(const engine::QrCode& code, int module)
{
    QImage image(code.size * module, code.size * module, QImage::Format_Mono);
    image.setColor(0, qRgb(255, 255, 255));
    image.setColor(1, qRgb(0, 0, 0));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, code.Dark(x / module, y / module) ? 1 : 0);
    return image;
}

void SaveQr(const engine::QrCode& code, const QString& path, int module)
{
    // Written whole or not at all, by the same rule as every file we replace: a file the user had there
    // is never left half replaced, a planted symbolic link is not followed, another user's file stays.
    std::string bytes;
    if (path.endsWith(".svg", Qt::CaseInsensitive)) {
        bytes = engine::QrSvg(code);
    } else {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        if (!QrImage(code, module).save(&buffer, "PNG"))
            throw sys::Exception("Cannot make the PNG image for " + path.toStdString());
        bytes = buffer.data().toStdString();
    }
    try {
        sys::ReplaceFile(QFile::encodeName(path).toStdString(), bytes, sys::Access::Usual, false,
                         sys::FinalLink::Refuse);
    } catch (const std::exception& e) {
        throw sys::Exception("Cannot write " + path.toStdString() + ": " + e.what());
    }
}

QrWindow::QrWindow(const std::string& text, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      code_(engine::EncodeQr(text))
{
    // Its size is the code's: a maximise button would only frame it in grey.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("QR code"));
    // A look at a code is over with Escape, as with any small window of its kind.
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    // Whole pixels a module, about 300 px across for a short link: phones read that from a screen
    // or a projected slide; never below 3 px a module, never taller than most of the screen.
    const int room = screen() ? screen()->availableGeometry().height() * 2 / 3 : 600;
    module_ = std::clamp(std::min(320, room) / code_.size, 3, 10);
    image_ = QrImage(code_, module_);

    imgCode = new QLabel(this);
    imgCode->setPixmap(QPixmap::fromImage(image_));
    imgCode->setAlignment(Qt::AlignCenter);
    imgCode->setAccessibleName(tr("QR code of %1").arg(QString::fromStdString(text)));
    lblLink = new QLabel(QString::fromStdString(text), this);
    lblLink->setTextFormat(Qt::PlainText);
    lblLink->setTextFormat(Qt::PlainText);
    lblLink->setAlignment(Qt::AlignCenter);
    lblLink->setWordWrap(true);
    lblLink->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    lblLink->setMaximumWidth(std::max(image_.width(), 320));
    btnCopyImage = new QPushButton(tr("Copy image"), this);
    btnSave = new QPushButton(tr("Save…"), this);
    btnClose = new QPushButton(tr("Close"), this);
    btnCopyImage->setAccessibleName(tr("Copy image"));
    btnSave->setAccessibleName(tr("Save the QR code"));
    btnClose->setAccessibleName(tr("Close"));
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnCopyImage);
    buttons->addWidget(btnSave);
    buttons->addWidget(btnClose);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(imgCode);
    layout->addWidget(lblLink);
    layout->addLayout(buttons);
    lblStatus = new QLabel(this);
    lblStatus->setAlignment(Qt::AlignCenter);
    lblStatus->setAccessibleName(tr("Status"));
    // Kept one line high from the start, so that the window does not grow under the pointer.
    lblStatus->setMinimumHeight(lblStatus->fontMetrics().height());
    layout->addWidget(lblStatus);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    toolkit::Connect(btnCopyImage, &QPushButton::clicked, this, &QrWindow::CopyImage);
    toolkit::Connect(btnSave, &QPushButton::clicked, this, &QrWindow::Save);
    btnCopyImage->setFocus();
}

void QrWindow::CopyImage()
{
    QApplication::clipboard()->setImage(image_.convertToFormat(QImage::Format_RGB32));
    lblStatus->setText(tr("Copied"));
}

void QrWindow::Save()
{
    QString filter;
    QString path = QFileDialog::getSaveFileName(this, tr("Save the QR code"), "qr-code.png",
                                                tr("PNG image (*.png);;SVG image (*.svg)"), &filter);
    if (path.isEmpty())
        return;
    if (!path.endsWith(".png", Qt::CaseInsensitive) && !path.endsWith(".svg", Qt::CaseInsensitive))
        path += filter.contains("svg") ? ".svg" : ".png";
    SaveTo(path);
    lblStatus->setText(tr("Saved"));
    lblStatus->setToolTip(toolkit::PlainTip(path));
}

void QrWindow::SaveTo(const QString& path) const
{
    SaveQr(code_, path, module_);
}

} // namespace app
