// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/linux/WaylandClipboard.h"

#include "system/SysUtils.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QtDebug>

namespace desktop
{

namespace
{

// A clipboard owner that never answers must not hold the window for long.
constexpr int kToolTimeoutMs = 3000;
// Far above any link a browser or the window takes (browsers stop at 2 MB); more is no link, and reading
// it whole would only cost memory.
constexpr qint64 kMaxClipboardBytes = qint64{16} * 1024 * 1024;

// Looked up on PATH once: start-up asks, and then every tray action.
const QString& Tool(const char* name)
{
    static const QString paste = QStandardPaths::findExecutable(QStringLiteral("wl-paste"));
    static const QString copy = QStandardPaths::findExecutable(QStringLiteral("wl-copy"));
    return qstrcmp(name, "wl-paste") == 0 ? paste : copy;
}

[[noreturn]] void CannotOpen(const QProcess& tool, const QByteArray& reason)
{
    qWarning().noquote() << "clipboard:" << tool.program() << "failed:"
                         << (reason.isEmpty() ? tool.errorString() : QString::fromUtf8(reason).trimmed());
    throw sys::Exception("Cannot open clipboard");
}

} // namespace

bool WaylandClipboardToolsInstalled()
{
    return !Tool("wl-paste").isEmpty() && !Tool("wl-copy").isEmpty();
}

bool UseWaylandClipboardTools()
{
    static const bool use =
        QGuiApplication::platformName() == QLatin1String("wayland") && WaylandClipboardToolsInstalled();
    return use;
}

std::string WaylandClipboardText()
{
    QProcess paste;
    paste.setProgram(Tool("wl-paste"));
    // "text" lets wl-paste pick the best text type on offer; a picture alone is "no suitable type".
    paste.setArguments({"--no-newline", "--type", "text"});
    paste.start(QIODevice::ReadOnly);
    if (!paste.waitForStarted(kToolTimeoutMs))
        CannotOpen(paste, {});
    QByteArray output;
    QElapsedTimer clock;
    clock.start();
    while (paste.state() != QProcess::NotRunning || paste.bytesAvailable() > 0) {
        const qint64 left = kToolTimeoutMs - clock.elapsed();
        if (left <= 0) {
            paste.kill();
            paste.waitForFinished();
            CannotOpen(paste, "no answer from the clipboard's owner");
        }
        if (paste.bytesAvailable() == 0 && paste.state() != QProcess::NotRunning)
            paste.waitForReadyRead(int(left));
        output += paste.readAllStandardOutput();
        if (output.size() > kMaxClipboardBytes) {
            paste.kill();
            paste.waitForFinished();
            qWarning("clipboard: more than %lld bytes of text, not read", kMaxClipboardBytes);
            throw sys::Exception("The clipboard holds more than 16 MiB of text, which is no link");
        }
    }
    paste.waitForFinished();
    output += paste.readAllStandardOutput();
    const QByteArray error = paste.readAllStandardError();
    if (paste.exitStatus() == QProcess::NormalExit && paste.exitCode() == 0) {
        std::string text = output.toStdString();
        if (auto nul = text.find('\0'); nul != std::string::npos)
            text.erase(nul);
        return text;
    }
    // An empty clipboard, or one that holds no text, is not a failure.
    if (paste.exitStatus() == QProcess::NormalExit &&
        (error.contains("No selection") || error.contains("Nothing is copied") ||
         error.contains("No suitable type")))
        return {};
    CannotOpen(paste, error);
}

void SetWaylandClipboardText(const std::string& text)
{
    QProcess copy;
    copy.setProgram(Tool("wl-copy"));
    copy.setArguments({"--type", "text/plain;charset=utf-8"});
    // wl-copy leaves a child behind that serves the text: it gets our own output channels, no pipes
    // it could keep open.
    copy.setProcessChannelMode(QProcess::ForwardedChannels);
    copy.start();
    if (!copy.waitForStarted(kToolTimeoutMs))
        CannotOpen(copy, {});
    copy.write(text.data(), static_cast<qint64>(text.size()));
    copy.closeWriteChannel();
    if (!copy.waitForFinished(kToolTimeoutMs)) {
        copy.kill();
        copy.waitForFinished();
        CannotOpen(copy, "did not finish");
    }
    if (copy.exitStatus() != QProcess::NormalExit || copy.exitCode() != 0)
        CannotOpen(copy, "exit code " + QByteArray::number(copy.exitCode()));
}

} // namespace desktop
