#include "browser/NativeMessaging.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace browser
{

namespace
{

// Reads exactly `size` bytes; false at the end of the pipe or an error before that.
bool ReadExactly(int fd, char* into, std::size_t size)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, into + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += std::size_t(n);
    }
    return true;
}

bool WriteAll(int fd, const char* data, std::size_t size)
{
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::write(fd, data + sent, size - sent);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += std::size_t(n);
    }
    return true;
}

} // namespace

Frame ReadFrame(int fd)
{
    Frame frame;
    char prefix[4];
    std::size_t got = 0;
    while (got < sizeof prefix) {
        const ssize_t n = ::read(fd, prefix + got, sizeof prefix - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            frame.kind = got == 0 ? Frame::Kind::End : Frame::Kind::Truncated;
            return frame;
        }
        got += std::size_t(n);
    }
    std::memcpy(&frame.length, prefix, sizeof prefix); // the machine's own byte order
    if (frame.length > kMostRequestBytes) {
        frame.kind = Frame::Kind::TooLong;
        return frame;
    }
    frame.body.resize(qsizetype(frame.length));
    if (!ReadExactly(fd, frame.body.data(), frame.length)) {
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
    return WriteAll(fd, prefix, sizeof prefix) &&
           WriteAll(fd, message.constData(), std::size_t(message.size()));
}

} // namespace browser
