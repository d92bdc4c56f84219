// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace sys
{

// What the program asks of the file system beyond reading and writing: whether a file or folder can be
// trusted (whose it is, who else may change it), the user's folders and the program's own place. One
// implementation a platform (system/<platform>/FileSystem.cpp); callers never ask the system directly.

// A file or folder as a check of trust sees it.
struct FileStatus {
    enum class Kind { Missing, Regular, Folder, Link, Socket, Other, Unreadable };
    Kind kind = Kind::Missing;
    std::string failure;        // the system's reason, for Unreadable (missing is not a failure)
    bool ours = false;          // the user the program runs as owns it
    bool administrator = false; // the system's administrator owns it (root)
    bool othersWrite = false;   // someone besides the owner may change it
    bool othersUse = false;     // someone besides the owner may use it at all
    bool sticky = false;        // a shared folder in which only a file's owner may remove or rename it
    std::int64_t modifiedNs = 0;
    std::int64_t size = 0;
    std::uint64_t identity = 0; // the same file at the same path keeps it

    // Something is there and could be looked at.
    bool Found() const { return kind != Kind::Missing && kind != Kind::Unreadable; }
};

// With Examine a final symbolic link is reported as a Link, not followed.
enum class Links { Follow, Examine };
FileStatus StatusOf(const std::string& path, Links links = Links::Follow);

// Something is at `path` (a link is followed).
bool Exists(const std::string& path);
// The user may make and replace files in `folder`.
bool CanWriteIn(const std::string& folder);
// The user may start `path` as a program.
bool CanRun(const std::string& path);

// Takes every access of others from a file or folder of the user's; false where that failed.
bool CloseToOthers(const std::string& path);
// Makes an empty file that only the user may read or write, never through a symbolic link. True when it
// was made, false when something was at the path already; throws sys::Exception with the system's reason.
bool CreatePrivateFile(const std::string& path);
// Removes a file; throws sys::Exception with the system's reason, unless it was missing and
// `missingIsFine`.
void RemoveFile(const std::string& path, bool missingIsFine = false);
// Renames `from` to `to` unless something is at `to`: Taken then, and nothing changed. Throws
// sys::Exception with the system's reason for any other failure.
enum class Renamed { Done, Taken };
Renamed RenameExclusive(const std::string& from, const std::string& to);

// The user's home folder ($HOME, or the account's own where it is unset).
std::string HomeFolder();
// The user's folder for settings ($XDG_CONFIG_HOME where absolute, else ~/.config).
std::string ConfigFolder();
// The running program's own file, as the system knows it (not where it was started from, nor a link
// to it); "" where the system does not say.
std::string ExecutablePath();
// The folder of ExecutablePath(), without a final separator.
std::string ExecutableFolder();

} // namespace sys
