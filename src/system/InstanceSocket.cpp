// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/InstanceSocket.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace sys
{

// Finds the path of a per-user Unix socket, connects to it and moves bytes over the connection. A
// caller passes the path from InstanceSocketPath to ConnectInstance, then uses the descriptor with
// WriteInstance and ReadInstanceLine, neither of which closes it. The functions share no state and
// report failure by value: an empty path, -1, a short line or false.
QString InstanceSocketPath(QString* problem)
{
    if (problem)
        problem->clear();
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    struct stat st {
    };
    // The mask 077 keeps the group and other bits: mode 0700 gives 0 and passes, 0750 gives 050
    // and falls through to the temporary folder.
    if (!runtime.isEmpty() && ::stat(QFile::encodeName(runtime).constData(), &st) == 0 &&
        st.st_uid == ::geteuid() && (st.st_mode & 077) == 0)
        return runtime + "/snipwell-instance";
    // No private runtime folder: one of our own in /tmp, closed to others.
    const QString folder = QDir::tempPath() + "/snipwell-" + QString::number(::geteuid());
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    // Anyone may have made that name first: only a folder that is ours and closed to others is used.
    QString why;
    // The result of mkdir goes unread because the folder may exist already; these checks decide.
    // lstat does not follow a symbolic link, so a link under that name fails S_ISDIR even when it
    // points to a folder.
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        why = "cannot be made: " + QString::fromLocal8Bit(std::strerror(errno));
    else if (!S_ISDIR(st.st_mode))
        why = QStringLiteral("is not a folder");
    else if (st.st_uid != ::geteuid())
        why = QStringLiteral("belongs to another user");
    else if ((st.st_mode & 077) != 0)
        why = QStringLiteral("can be used by others");
    if (why.isEmpty())
        return folder + "/instance";
    if (problem)
        *problem = folder + " " + why;
    return {};
}

int ConnectInstance(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Refusing a name that fills sun_path leaves at least one zero byte of the cleared address
    // after the copy, to end the string.
    if (name.isEmpty() || name.size() >= qsizetype(sizeof address.sun_path))
        return -1;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QByteArray ReadInstanceLine(int fd, int ms, qsizetype most)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    QByteArray line;
    char chunk[4096];
    while (line.size() < most && !line.endsWith('\n')) {
        // Worked out anew each round, so an answer arriving in small pieces cannot stretch the
        // wait beyond `ms`.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        // Never past the line feed: what follows it is not this answer's.
        const ssize_t n =
            ::recv(fd, chunk, std::min<qsizetype>(qsizetype(sizeof chunk), most - line.size()), MSG_PEEK);
        if (n <= 0)
            break;
        const void* end = std::memchr(chunk, '\n', size_t(n));
        // With "ok\nmore" waiting, the line feed is at index 2, so 3 bytes are taken and "more"
        // stays in the socket.
        const ssize_t take = end ? static_cast<const char*>(end) - chunk + 1 : n;
        const ssize_t got = ::recv(fd, chunk, size_t(take), 0);
        if (got <= 0)
            break;
        line.append(chunk, got);
    }
    return line;
}

bool WriteInstance(int fd, const QByteArray& data)
{
    qsizetype sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A non-blocking peer's buffer is full: it gets a moment to read, not the loop forever.
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 2000) > 0)
                continue;
        }
        // Also reached with -1 when the buffer stayed full for 2 seconds; part of the data may
        // have been sent by then.
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

} // namespace sys
