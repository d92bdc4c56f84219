// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/NativeMessaging.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace browser
{

namespace
{

// Reads or writes all `size` bytes, or as many as the pipe takes before it ends or fails: how many.
std::size_t Transfer(int fd, char* data, std::size_t size, bool reading)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n =
            reading ? ::read(fd, data + done, size - done) : ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    return done;
}

} // namespace

Frame ReadFrame(int fd)
{
    Frame frame;
    char prefix[4];
    if (const std::size_t got = Transfer(fd, prefix, sizeof prefix, true); got < sizeof prefix) {
        frame.kind = got == 0 ? Frame::Kind::End : Frame::Kind::Truncated;
        return frame;
    }
    std::memcpy(&frame.length, prefix, sizeof prefix); // the machine's own byte order
    if (frame.length > kMostRequestBytes) {
        frame.kind = Frame::Kind::TooLong;
        return frame;
    }
    frame.body.resize(qsizetype(frame.length));
    if (Transfer(fd, frame.body.data(), frame.length, true) < frame.length) {
        frame.kind = Frame::Kind::Truncated;
        frame.body.clear();
        return frame;
    }
    frame.kind = Frame::Kind::Message;
    return frame;
}

bool WriteFrame(int fd, const QByteArray& message)
{
    if (message.size() > qsizetype(kMostAnswerBytes))
        return false;
    const auto length = std::uint32_t(message.size());
    char prefix[4];
    std::memcpy(prefix, &length, sizeof prefix);
    // The length and the body as one buffer, written in as few calls as the pipe allows.
    QByteArray framed(prefix, sizeof prefix);
    framed += message;
    return Transfer(fd, framed.data(), std::size_t(framed.size()), false) == std::size_t(framed.size());
}

} // namespace browser
