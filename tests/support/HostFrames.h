// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The browser's side of native messaging, for the tests of the host: frames as the browser writes
// them, the host run as the browser starts it, and its answers read back.
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstring>
#include <vector>

namespace testsupport
{

inline const QString kChromiumOrigin =
    QStringLiteral("chrome-extension://" SNIPWELL_CHROMIUM_EXTENSION_ID "/");

// One frame: a 32-bit length in the machine's byte order, then the bytes.
inline QByteArray Frame(const QByteArray& body)
{
    const auto length = std::uint32_t(body.size());
    QByteArray frame(4, '\0');
    std::memcpy(frame.data(), &length, 4);
    return frame + body;
}

inline QByteArray Frame(const QJsonObject& object)
{
    return Frame(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// What the host wrote: its frames read back, and the exit code (-1 for a crash or a hang).
struct HostRun {
    std::vector<QJsonObject> answers;
    bool wellFramed = true; // every byte belonged to a whole frame holding a JSON object
    int exitCode = -1;
    QByteArray standardError;
};

inline HostRun RunHost(const QString& host, const QStringList& arguments, const QByteArray& input,
                       const QProcessEnvironment& environment, int timeoutMs = 60000)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(host, arguments);
    HostRun run;
    if (!process.waitForStarted())
        return run;
    process.write(input);
    process.closeWriteChannel();
    const bool ended = process.waitForFinished(timeoutMs);
    if (!ended)
        process.kill();
    process.waitForFinished();
    run.exitCode = ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.standardError = process.readAllStandardError();
    QByteArray out = process.readAllStandardOutput();
    while (out.size() >= 4) {
        std::uint32_t length = 0;
        std::memcpy(&length, out.constData(), 4);
        if (out.size() - 4 < qsizetype(length))
            break;
        const QJsonDocument document = QJsonDocument::fromJson(out.mid(4, qsizetype(length)));
        run.wellFramed = run.wellFramed && document.isObject();
        run.answers.push_back(document.object());
        out.remove(0, 4 + qsizetype(length));
    }
    run.wellFramed = run.wellFramed && out.isEmpty();
    return run;
}

} // namespace testsupport
