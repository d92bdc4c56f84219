// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <ctime>

namespace sys
{

// The calendar fields of a moment (seconds since 1970) in UTC, safe from any thread. One
// implementation a platform (system/<platform>/Time.cpp): the C library's own is not.
std::tm UtcTime(std::int64_t secondsSinceEpoch);

} // namespace sys
