// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace sys
{

// Files that appear whole or not at all: written under a temporary name beside the final one, then
// renamed or linked into place. The temporary name carries the writer's process id, so what a killed
// writer left behind is recognised and removed by the next writer.

// Who may read and write a new file: the user alone (a secret, the user's own data), the user with
// everyone reading (a definition to share), or as any new file of the user (the user's umask decides).
enum class Access { OwnerOnly, OthersRead, Usual };

// Removes the temporaries of `path` that a writer which no longer runs left behind: ours (owned by this
// user, regular files) whose process is gone, and, in the older form without a process id, those
// untouched for a minute. Never fails: whatever cannot be removed stays.
void RemoveStaleTemporaries(const std::string& path);

// Writes `bytes` to a new file beside `path` and swaps it in, so a failed write leaves the old file
// whole. A file that exists keeps its mode (with `keepMode`; otherwise it gets `access` as a new
// file does), and one without write permission is refused ("Permission denied"), root or not, and so
// is one that another user owns; a symbolic link stays a link and its target is replaced. A new file
// gets `access` (less the umask). Temporaries that killed writers left beside the file are removed
// first. Throws sys::Exception with the system's reason.
// With `links` Refuse (a file the user names for an export, possibly in a folder others share), a
// final symbolic link is refused instead of followed: whoever planted it chose where the bytes go.
enum class FinalLink { Follow, Refuse };
void ReplaceFile(const std::string& path, std::string_view bytes, Access access, bool keepMode = true,
                 FinalLink links = FinalLink::Follow);
// Makes `folder` with mode 0700 when it is missing, and its missing parents as any folder is made (the
// umask decides), so a new user's first file finds its place. A folder that is there is left as it is.
// Throws sys::Exception naming the folder and the system's reason.
void MakePrivateFolder(const std::string& folder);
// Reads a whole regular file of at most `maxBytes`, without blocking on a FIFO or a device. Throws
// sys::Exception with a readable reason: not a regular file, larger than the cap, a system error.
std::string ReadSmallFile(const std::string& path, std::size_t maxBytes);

// An advisory lock on `path` + ".lock", held for the object's life, so that programs which read, change
// and write the same file take turns and none writes over what another kept. The lock file is made with
// mode 0600 and removed as the lock is let go, so nothing stays beside the file. Waits for the holder at
// most `waitMs`, then throws sys::Exception saying that another program is changing the file; throws too
// when the lock file cannot be opened, except where the folder cannot be written at all (then no
// program of the user can replace the file either, and the write says why). The lock goes with the
// process, so one that was killed holds nothing.
class FileLock
{
public:
    explicit FileLock(const std::string& path, int waitMs = 15000);
    ~FileLock();
    FileLock(FileLock&& other) noexcept : path_(std::move(other.path_)), handle_(other.handle_)
    {
        other.handle_ = -1;
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    FileLock& operator=(FileLock&&) = delete;

private:
    std::string path_;
    // The system's handle of the open lock file (a descriptor, a HANDLE as an integer); -1 for none.
    long long handle_ = -1;
};

} // namespace sys
