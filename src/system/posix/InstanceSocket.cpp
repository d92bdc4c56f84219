// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/InstanceSocket.h"

#include <QDir>
#include <QFile>
#include <QtGlobal>
#include <algorithm>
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

// Lets one running process be found and talked to through a Unix socket in a folder closed to
// other users. InstanceSocketPath picks the name, and Listen binds it unless a listener there
// already answers a Connect. Connect gives a blocking channel, whose ReadLine bounds its wait with
// poll; Accept gives a non-blocking one, which ReadAvailable needs in order to return when nothing
// is waiting. A channel owns its descriptor and closes it when destroyed, a negative handle
// standing for none.
QString InstanceSocketPath(QString* problem)
{
    if (problem)
        problem->clear();
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    struct stat st {
    };
    // The mask 077 covers every group and other bit: mode 0700 passes, while 0750 leaves 050 and
    // falls through to the temporary folder.
    if (!runtime.isEmpty() && ::stat(QFile::encodeName(runtime).constData(), &st) == 0 &&
        st.st_uid == ::geteuid() && (st.st_mode & 077) == 0)
        return runtime + "/snipwell-instance";
    // No private runtime folder: one of our own in /tmp, closed to others.
    const QString folder = QDir::tempPath() + "/snipwell-" + QString::number(::geteuid());
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    // Anyone may have made that name first: only a folder that is ours and closed to others is used.
    QString why;
    // lstat does not follow a symbolic link, so a link under this name fails the folder test even
    // when it points to a folder of ours. The result of mkdir can go unread: an existing folder is
    // judged here, and a missing one makes lstat fail.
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

namespace
{

// A Unix socket address for `path`; false when the path does not fit.
bool Address(const QString& path, sockaddr_un& address)
{
    const QByteArray name = QFile::encodeName(path);
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The size must stay below that of sun_path so the zeroed array keeps a closing NUL: with
    // Linux's 108 bytes, a name of 107 fits and one of 108 does not.
    if (name.isEmpty() || name.size() >= qsizetype(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    return true;
}

} // namespace

InstanceChannel InstanceChannel::Connect(const QString& path)
{
    sockaddr_un address{};
    if (!Address(path, address))
        return {};
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return {};
    }
    return InstanceChannel(fd);
}

InstanceChannel::~InstanceChannel()
{
    if (handle_ >= 0)
        ::close(int(handle_));
}

InstanceChannel& InstanceChannel::operator=(InstanceChannel&& other) noexcept
{
    if (this != &other) {
        if (handle_ >= 0)
            ::close(int(handle_));
        handle_ = other.handle_;
        // Without this both destructors would close the same descriptor, and its number may by
        // then belong to something else.
        other.handle_ = -1;
    }
    return *this;
}

// Gathers bytes until a line feed, `most` bytes, the deadline, the end of the stream or an error,
// and returns what it has; only a line feed at the end tells a complete line from a partial one.
QByteArray InstanceChannel::ReadLine(int ms, qsizetype most)
{
    using Clock = std::chrono::steady_clock;
    const int fd = int(handle_);
    // One deadline spans all rounds, so a peer that sends a byte at a time cannot stretch the
    // wait.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    QByteArray line;
    char chunk[4096];
    while (fd >= 0 && line.size() < most && !line.endsWith('\n')) {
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
        // With "ok\nmore" waiting, the peek finds the feed at index 2, so 3 bytes are taken and
        // "more" stays in the socket.
        const void* end = std::memchr(chunk, '\n', size_t(n));
        const ssize_t take = end ? static_cast<const char*>(end) - chunk + 1 : n;
        const ssize_t got = ::recv(fd, chunk, size_t(take), 0);
        if (got <= 0)
            break;
        line.append(chunk, got);
    }
    return line;
}

// The size is tested before each read, so `into` may end up to 4096 bytes above `most`. False
// means the stream ended or failed; running out of waiting data gives true.
bool InstanceChannel::ReadAvailable(QByteArray& into, qsizetype most)
{
    char chunk[4096];
    ssize_t n = 0;
    while (into.size() <= most && (n = ::read(int(handle_), chunk, sizeof chunk)) > 0)
        into.append(chunk, n);
    return !(n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR));
}

bool InstanceChannel::Write(const QByteArray& data)
{
    const int fd = int(handle_);
    if (fd < 0)
        return false;
    qsizetype sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL makes a peer that has gone an ordinary error, where SIGPIPE would by
        // default end the process.
        const ssize_t n = ::send(fd, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A non-blocking peer's buffer is full: it gets a moment to read, not the loop forever.
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 2000) > 0)
                continue;
        }
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

InstanceListener::~InstanceListener()
{
    if (handle_ >= 0) {
        ::close(int(handle_));
        ::unlink(QFile::encodeName(path_).constData());
    }
}

InstanceListener::Outcome InstanceListener::Listen(const QString& path)
{
    sockaddr_un address;
    if (path.isEmpty() || !Address(path, address))
        return Outcome::Refused;
    const QByteArray name = QFile::encodeName(path);
    struct stat st {
    };
    if (::lstat(name.constData(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid())
            return Outcome::Refused; // not ours: never removed
        // A socket file outlives its process, so only a connection tells a live listener from a
        // leftover. The probe closes at once, and the listener sees it as a client that sends
        // nothing.
        if (InstanceChannel::Connect(path).Open())
            return Outcome::Answered;
        ::unlink(name.constData()); // left by one that died
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return Outcome::Refused;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
        qWarning("single instance: cannot listen on %s: %s", name.constData(), std::strerror(errno));
        ::close(fd);
        return Outcome::Refused;
    }
    // Set only on success, so the destructor never unlinks a name that another listener holds.
    handle_ = fd;
    path_ = path;
    return Outcome::Listening;
}

InstanceChannel InstanceListener::Accept()
{
    const int client = ::accept4(int(handle_), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    return client < 0 ? InstanceChannel() : InstanceChannel(client);
}

} // namespace sys
