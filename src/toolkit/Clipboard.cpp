#include "toolkit/Clipboard.h"

#include "toolkit/SysUtils.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace toolkit
{

namespace
{

QClipboard* OpenClipboard()
{
    QClipboard* clipboard =
        qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
    if (!clipboard)
        throw Exception("Cannot open clipboard");
    return clipboard;
}

} // namespace

std::string ClipboardText()
{
    QClipboard* clipboard = OpenClipboard();
    const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText())
        return {};
    std::string text = data->text().toStdString();
    auto nul = text.find('\0');
    if (nul != std::string::npos)
        text.erase(nul);
    return text;
}

void SetClipboardText(const std::string& text)
{
    OpenClipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
}

} // namespace toolkit
