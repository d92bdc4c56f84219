// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "system/AtomicFile.h"

#include <string>
#include <sys/types.h>

namespace sys
{

// For the other POSIX parts of this folder alone.

// Opens a new file `path` + ".tmp-<pid>-<random>" with O_EXCL and `mode` (less the umask); its name goes
// to `temp`. Returns the descriptor, or -1 with errno set.
int CreateTemporaryBeside(const std::string& path, mode_t mode, std::string& temp);

// The mode a new file of that access gets before the umask.
mode_t ModeFor(Access access);

} // namespace sys
