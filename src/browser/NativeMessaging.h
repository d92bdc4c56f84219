// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <cstdint>

namespace browser
{

// The browser's native messaging frames: a 32-bit length in the machine's byte order, then that many
// bytes of UTF-8 JSON, in both directions.

// What the host takes from the browser: the same cap as the answers, far above any page address.
inline constexpr std::uint32_t kMostRequestBytes = 1024 * 1024;
// What the browser takes from a host: 1 MB, as Chromium and Firefox both set it.
inline constexpr std::uint32_t kMostAnswerBytes = 1024 * 1024;

struct Frame {
    enum class Kind {
        Message,   // `body` holds the message
        End,       // the browser closed the pipe between messages: the host's work is over
        Truncated, // the pipe closed inside a length or a body
        TooLong,   // the length is over kMostRequestBytes; nothing of the body was read
    };
    Kind kind = Kind::End;
    QByteArray body{};
    std::uint32_t length = 0;
};

// Reads the next frame from standard input (blocking, as the browser's pipe is).
Frame ReadFrame();

// Writes `message` as one frame to standard output; false when the browser is gone. A message over
// kMostAnswerBytes is not written (the caller answers with a failure instead).
bool WriteFrame(const QByteArray& message);

} // namespace browser
