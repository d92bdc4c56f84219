// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Process.h"

#include "system/SysUtils.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace sys
{

// Covers process-wide POSIX matters: descriptor inheritance, end signals, replacing the running
// program and core dumps. For end signals, the signal handler writes a byte to endPipe, and a
// notifier in the event loop drains the pipe and runs the callback there, so several quick signals
// may give one call. Close-on-exec matters to BecomeProgram too, since execv closes the
// descriptors so marked and passes on the rest.
void KeepSocketFromChildren(std::intptr_t socket)
{
    const int fd = int(socket);
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0)
        ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

namespace
{

// A signal handler may only write to a pipe; the event loop reads it.
int endPipe[2] = {-1, -1};

} // namespace

void OnEndRequest(QObject* context, std::function<void()> handler)
{
    // Later calls find the pipe open and return, so the first handler stays in use.
    if (endPipe[0] >= 0 || ::pipe2(endPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(endPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [handler = std::move(handler)] {
        char drained[16];
        while (::read(endPipe[0], drained, sizeof drained) > 0) {
        }
        handler();
    });
    struct sigaction action {
    };
    action.sa_handler = [](int) {
        const int saved = errno;
        const char byte = 1;
        (void)!::write(endPipe[1], &byte, 1);
        // The write may change errno under the code that the signal interrupted.
        errno = saved;
    };
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

std::string BecomeProgram(const std::string& path, char** argv)
{
    argv[0] = const_cast<char*>(path.c_str());
    ::execv(path.c_str(), argv);
    return std::strerror(errno);
}

void KeepMemoryOutOfDumps()
{
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
#if !defined(__SANITIZE_ADDRESS__) && !defined(SNIPWELL_SANITIZED)
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

} // namespace sys
