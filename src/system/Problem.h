// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <ostream>
#include <string>
#include <utility>

namespace sys
{

// Why something asked for cannot be done, in words the user may read; none when it can. What a check
// or a refused change returns (a name taken, a rule's pattern, settings a request cannot go with): the
// caller goes on and says it. What the caller cannot prevent (a full disk, a damaged file, a library
// missing) is thrown as sys::Exception instead.
class [[nodiscard]] Problem
{
public:
    Problem() = default;
    // An empty text is no problem.
    Problem(std::string why) : why_(std::move(why)) {}
    Problem(const char* why) : why_(why ? why : "") {}

    explicit operator bool() const { return !why_.empty(); }
    const std::string& Why() const { return why_; }

private:
    std::string why_;
};

inline std::ostream& operator<<(std::ostream& out, const Problem& problem)
{
    return out << problem.Why();
}

} // namespace sys
