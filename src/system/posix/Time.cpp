// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Time.h"

namespace sys
{

// Turns epoch seconds into UTC calendar fields with gmtime_r, which shares no static buffer.
std::tm UtcTime(std::int64_t secondsSinceEpoch)
{
    const auto moment = std::time_t(secondsSinceEpoch);
    std::tm utc{};
    ::gmtime_r(&moment, &utc);
    return utc;
}

} // namespace sys
