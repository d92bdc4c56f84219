// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/Clipboard.h"

#include "desktop/linux/WaylandClipboard.h"
#include "system/SysUtils.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace desktop
{

namespace
{

// Reads and writes the clipboard as plain text, through Qt or, for an Unfocused caller when
// UseWaylandClipboardTools() says so, through the Wayland functions. Both entry points open Qt's
// clipboard first, so without a QGuiApplication they throw sys::Exception on either route.
QClipboard* OpenClipboard()
{
    QClipboard* clipboard =
        qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
    if (!clipboard)
        throw sys::Exception("Cannot open clipboard");
    return clipboard;
}

} // namespace

std::string ClipboardText(ClipboardReach reach)
{
    QClipboard* clipboard = OpenClipboard();
    if (reach == ClipboardReach::Unfocused && desktop::UseWaylandClipboardTools())
        return desktop::WaylandClipboardText();
    const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
    // No data, or data without text such as an image, gives an empty string rather than an
    // exception.
    if (!data || !data->hasText())
        return {};
    std::string text = data->text().toStdString();
    // The text ends at its first NUL: "ab", NUL, "cd" comes back as "ab".
    auto nul = text.find('\0');
    if (nul != std::string::npos)
        text.erase(nul);
    return text;
}

void SetClipboardText(const std::string& text, ClipboardReach reach)
{
    QClipboard* clipboard = OpenClipboard();
    if (reach == ClipboardReach::Unfocused && desktop::UseWaylandClipboardTools())
        return desktop::SetWaylandClipboardText(text);
    clipboard->setText(QString::fromStdString(text), QClipboard::Clipboard);
}

} // namespace desktop
