// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Console.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace sys
{

namespace
{

// Wraps the standard streams of a POSIX process: terminal checks, a look at input that does not
// wait, and unbuffered reads and writes that resume after a signal. Echo stays off while a
// HiddenTyping object lives, and its destructor puts the saved terminal settings back.
int DescriptorOf(Stream stream)
{
    switch (stream) {
    case Stream::Input:
        return STDIN_FILENO;
    case Stream::Output:
        return STDOUT_FILENO;
    case Stream::Error:
        break;
    }
    return STDERR_FILENO;
}

} // namespace

bool IsTerminal(Stream stream)
{
    return ::isatty(DescriptorOf(stream)) != 0;
}

bool InputWaiting()
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return ::poll(&input, 1, 0) != 0;
}

// When standard input is not a terminal, tcgetattr fails and hidden_ is not set here, so the
// destructor leaves the settings alone.
HiddenTyping::HiddenTyping()
{
    static_assert(sizeof(termios) <= 128, "the saved settings must fit");
    termios before{};
    if (::tcgetattr(STDIN_FILENO, &before) != 0)
        return;
    std::memcpy(saved_, &before, sizeof before);
    termios quiet = before;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    hidden_ = true;
}

HiddenTyping::~HiddenTyping()
{
    if (!hidden_)
        return;
    termios before{};
    std::memcpy(&before, saved_, sizeof before);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
}

std::size_t ReadInput(char* data, std::size_t size)
{
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        // End of input and a read error both come back as 0.
        return n > 0 ? std::size_t(n) : 0;
    }
}

std::size_t WriteOutput(const char* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(STDOUT_FILENO, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // A write may take only part: if 4 of 10 bytes go out, the next try sends 6 from data + 4.
        done += std::size_t(n);
    }
    return done;
}

} // namespace sys
