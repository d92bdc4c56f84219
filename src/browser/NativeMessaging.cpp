// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/NativeMessaging.h"

#include "system/Console.h"

#include <cstring>

namespace browser
{

namespace
{

// Reads all `size` bytes, or as many as the pipe gives before it ends or fails: how many.
std::size_t ReadAll(char* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const std::size_t n = sys::ReadInput(data + done, size - done);
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

} // namespace

Frame ReadFrame()
{
    Frame frame;
    char prefix[4];
    if (const std::size_t got = ReadAll(prefix, sizeof prefix); got < sizeof prefix) {
        frame.kind = got == 0 ? Frame::Kind::End : Frame::Kind::Truncated;
        return frame;
    }
    std::memcpy(&frame.length, prefix, sizeof prefix); // the machine's own byte order
    if (frame.length > kMostRequestBytes) {
        frame.kind = Frame::Kind::TooLong;
        return frame;
    }
    frame.body.resize(qsizetype(frame.length));
    if (ReadAll(frame.body.data(), frame.length) < frame.length) {
        frame.kind = Frame::Kind::Truncated;
        frame.body.clear();
        return frame;
    }
    frame.kind = Frame::Kind::Message;
    return frame;
}

bool WriteFrame(const QByteArray& message)
{
    if (message.size() > qsizetype(kMostAnswerBytes))
        return false;
    const auto length = std::uint32_t(message.size());
    char prefix[4];
    std::memcpy(prefix, &length, sizeof prefix);
    // The length and the body as one buffer, written in as few calls as the pipe allows.
    QByteArray framed(prefix, sizeof prefix);
    framed += message;
    return sys::WriteOutput(framed.constData(), std::size_t(framed.size())) == std::size_t(framed.size());
}

} // namespace browser
