// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/FileSystem.h"

#include "system/SysUtils.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sys
{

// Answers questions about paths and changes files through direct POSIX calls. Checks report
// trouble in their result, while creating, removing and renaming throw an Exception with the
// system's error text. The folder lookups build on each other: the configuration folder falls back
// to one under the home folder, and the program's folder is cut from the path of its executable.
FileStatus StatusOf(const std::string& path, Links links)
{
    struct stat st {
    };
    FileStatus status;
    if ((links == Links::Examine ? ::lstat(path.c_str(), &st) : ::stat(path.c_str(), &st)) != 0) {
        // A path that does not exist is no failure: the status goes back with its default kind and
        // no reason.
        if (errno != ENOENT) {
            status.kind = FileStatus::Kind::Unreadable;
            status.failure = std::strerror(errno);
        }
        return status;
    }
    if (S_ISREG(st.st_mode))
        status.kind = FileStatus::Kind::Regular;
    else if (S_ISDIR(st.st_mode))
        status.kind = FileStatus::Kind::Folder;
    else if (S_ISLNK(st.st_mode))
        status.kind = FileStatus::Kind::Link;
    else if (S_ISSOCK(st.st_mode))
        status.kind = FileStatus::Kind::Socket;
    else
        status.kind = FileStatus::Kind::Other;
    status.ours = st.st_uid == ::geteuid();
    status.administrator = st.st_uid == 0;
    // Mode 0640 gives othersWrite false (0640 & 022 is 0) but othersUse true (0640 & 077 is 040).
    status.othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    status.othersUse = (st.st_mode & 077) != 0;
    status.sticky = (st.st_mode & S_ISVTX) != 0;
    status.modifiedNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    status.size = std::int64_t(st.st_size);
    status.identity = std::uint64_t(st.st_ino);
    return status;
}

bool Exists(const std::string& path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

bool CanWriteIn(const std::string& folder)
{
    return ::access(folder.c_str(), W_OK) == 0;
}

bool CanRun(const std::string& path)
{
    return ::access(path.c_str(), X_OK) == 0;
}

bool CloseToOthers(const std::string& path)
{
    struct stat st {
    };
    // Only the owner's bits are kept: 0644 becomes 0600, 0755 becomes 0700. A mode already closed
    // needs no chmod.
    return ::stat(path.c_str(), &st) == 0 &&
           ((st.st_mode & 077) == 0 || ::chmod(path.c_str(), st.st_mode & 0700) == 0);
}

bool CreatePrivateFile(const std::string& path)
{
    // O_EXCL makes the check and the creation one step, and 0600 applies from the start, so there
    // is no moment at which others could open the new file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    if (errno == EEXIST)
        return false;
    throw Exception(std::strerror(errno));
}

void RemoveFile(const std::string& path, bool missingIsFine)
{
    if (::unlink(path.c_str()) != 0 && !(missingIsFine && errno == ENOENT))
        throw Exception(std::strerror(errno));
}

Renamed RenameExclusive(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return Renamed::Done;
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system without RENAME_NOREPLACE: a hard link is just as exclusive.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return Renamed::Done;
        }
    }
    // After a failed link, errno is the link's own, so a name found taken in the fallback also
    // ends here.
    if (errno == EEXIST)
        return Renamed::Taken;
    throw Exception(std::strerror(errno));
}

std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = ::getpwuid(::geteuid()))
        return pw->pw_dir;
    return {};
}

std::string ConfigFolder()
{
    // A relative value is passed over, as the XDG rules ask.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        return config;
    return HomeFolder() + "/.config";
}

std::string ExecutablePath()
{
    std::array<char, PATH_MAX> path{};
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    return n <= 0 ? std::string() : std::string(path.data(), std::size_t(n));
}

std::string ExecutableFolder()
{
    const std::string path = ExecutablePath();
    return path.substr(0, path.rfind('/'));
}

} // namespace sys
