// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

namespace sys
{

// The program's standard streams as the system hands them over: whether a person types and reads
// there, and their bytes unbuffered and untranslated (the browser's pipe). One implementation a
// platform (system/<platform>/Console.cpp).

enum class Stream { Input, Output, Error };

// A terminal is there, so a person reads or types.
bool IsTerminal(Stream stream);

// Something can be read from standard input at once, without waiting.
bool InputWaiting();

// While it lives, what is typed on the terminal of standard input is not shown (a password); nothing
// where standard input is no terminal.
class HiddenTyping
{
public:
    HiddenTyping();
    ~HiddenTyping();
    HiddenTyping(const HiddenTyping&) = delete;
    HiddenTyping& operator=(const HiddenTyping&) = delete;

private:
    bool hidden_ = false;
    alignas(8) unsigned char saved_[128]{}; // the terminal's settings before
};

// Reads up to `size` bytes of standard input, waiting for the first: how many, 0 at its end or on a
// failure. Writes all `size` bytes to standard output, or as many as it takes before it closes.
std::size_t ReadInput(char* data, std::size_t size);
std::size_t WriteOutput(const char* data, std::size_t size);

} // namespace sys
