// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/AtomicFile.h"
#include "system/posix/PosixFiles.h"

#include "system/SysUtils.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sys
{

namespace
{

bool AllOf(const std::string& text, const char* set)
{
    return !text.empty() && text.find_first_not_of(set) == std::string::npos;
}

} // namespace

int CreateTemporaryBeside(const std::string& path, mode_t mode, std::string& temp)
{
    static const char kHex[] = "0123456789abcdef";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = path + ".tmp-" + std::to_string(::getpid()) + "-";
        for (int k = 0; k < 2; ++k) {
            const unsigned value = random();
            for (int shift = 0; shift < 32; shift += 4)
                temp += kHex[(value >> shift) & 0xF];
        }
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

void RemoveStaleTemporaries(const std::string& path)
{
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tmp-";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string rest = name.substr(prefix.size());
        const auto dash = rest.find('-');
        bool stale = false;
        struct stat st {
        };
        if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        if (dash != std::string::npos && AllOf(rest.substr(0, dash), "0123456789") &&
            AllOf(rest.substr(dash + 1), "0123456789abcdef")) {
            const long pid = std::strtol(rest.substr(0, dash).c_str(), nullptr, 10);
            stale = pid > 0 && pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
        } else if (AllOf(rest, "0123456789abcdef")) {
            stale = now - st.st_mtime > 60;
        }
        if (stale)
            ::unlinkat(::dirfd(dir), name.c_str(), 0);
    }
    ::closedir(dir);
}

std::string ReadSmallFile(const std::string& path, std::size_t maxBytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw sys::Exception(std::strerror(errno));
    struct stat st {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw sys::Exception("It is not a regular file");
    }
    auto tooLarge = [&] {
        ::close(fd);
        throw sys::Exception("It is larger than " + std::to_string(maxBytes / 1024) +
                             " KiB, far more than such a file holds");
    };
    if (static_cast<unsigned long long>(st.st_size) > maxBytes)
        tooLarge();
    std::string content;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            throw sys::Exception(std::strerror(error));
        }
        if (n == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(n));
        if (content.size() > maxBytes) // grew while being read
            tooLarge();
    }
    ::close(fd);
    return content;
}

namespace
{

// The system's description, without the trailing blanks, control characters and full stops that
// would clash with the error box's own punctuation.
std::string SystemError(int error)
{
    std::string text = std::strerror(error);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) <= 32 || text.back() == '.'))
        text.pop_back();
    return text;
}

} // namespace

namespace
{

// Where a save must write: a pref.xml that is a symbolic link (say, into a dotfiles folder) stays a
// link, and the file it points to is the one replaced.
std::string FollowLinks(std::string path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {
        };
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::string target(4096, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0)
            throw sys::Exception(SystemError(errno));
        target.resize(static_cast<std::size_t>(n));
        if (target.empty() || target[0] != '/') {
            const auto slash = path.rfind('/');
            target = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
        }
        path = std::move(target);
    }
    throw sys::Exception(SystemError(ELOOP));
}

} // namespace

mode_t ModeFor(Access access)
{
    switch (access) {
    case Access::OwnerOnly:
        return 0600;
    case Access::OthersRead:
        return 0644;
    case Access::Usual:
        break;
    }
    return 0666;
}

void ReplaceFile(const std::string& path, std::string_view bytes, Access access, bool keepMode,
                 FinalLink links)
{
    if (links == FinalLink::Refuse) {
        struct stat st {
        };
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            throw sys::Exception(path + " is a symbolic link; nothing is written through it");
    }
    const std::string target = FollowLinks(path);

    // A file without write permission is the user saying "leave it alone". Root's access() would allow
    // it anyway, hence the look at the bits.
    struct stat old {
    };
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && ((old.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0))
        throw sys::Exception(SystemError((old.st_mode & 0222) == 0 ? EACCES : errno));
    // Root could replace it, and the file would become root's: its owner could no longer read it.
    if (exists && old.st_uid != ::geteuid())
        throw sys::Exception("The file " + target + " belongs to another user and is not replaced");

    RemoveStaleTemporaries(target);
    // The kernel applies the umask to a new file's mode; a replaced file keeps its own mode exactly.
    std::string temp;
    const int fd = CreateTemporaryBeside(target, exists && keepMode ? 0600 : ModeFor(access), temp);
    if (fd < 0)
        throw sys::Exception(SystemError(errno));

    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw sys::Exception(SystemError(error));
    };
    if (exists && keepMode && ::fchmod(fd, old.st_mode & 07777) != 0)
        fail(errno);

    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0)
        fail(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        throw sys::Exception(SystemError(error));
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        throw sys::Exception(SystemError(error));
    }
}

void MakePrivateFolder(const std::string& folder)
{
    struct stat st {
    };
    if (folder.empty() || ::stat(folder.c_str(), &st) == 0)
        return;
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), error);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw sys::Exception("Cannot make " + folder + ": " + SystemError(errno));
}

FileLock::FileLock(const std::string& path, int waitMs) : path_(path + ".lock")
{
    // Polled rather than blocking, so that a holder that never lets go costs a bounded wait.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        handle_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (handle_ < 0) {
            const int error = errno;
            // Where no lock file can be made (no folder, one that cannot be written, a full disk), no
            // program of this user can replace the file either: the write itself then says why.
            if (error == EACCES || error == EROFS || error == ENOSPC || error == EDQUOT || error == ENOENT ||
                error == ENOTDIR)
                return;
            throw sys::Exception("Cannot open " + path_ + ": " + SystemError(error));
        }
        while (::flock(int(handle_), LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if ((error != EWOULDBLOCK && error != EINTR) || std::chrono::steady_clock::now() >= until) {
                ::close(int(handle_));
                handle_ = -1;
                throw sys::Exception(error == EWOULDBLOCK
                                         ? "Another program is changing " + path +
                                               " and has not finished: try again"
                                         : "Cannot lock " + path_ + ": " + SystemError(error));
            }
            ::usleep(5000);
        }
        // The holder before removes the lock file as it lets go: a lock taken on a file no longer at
        // the path is no lock, and the next try makes the file anew.
        struct stat held {
        };
        struct stat there {
        };
        if (::fstat(int(handle_), &held) == 0 && ::lstat(path_.c_str(), &there) == 0 &&
            held.st_dev == there.st_dev && held.st_ino == there.st_ino)
            return;
        ::close(int(handle_));
        handle_ = -1;
    }
}

FileLock::~FileLock()
{
    if (handle_ < 0)
        return;
    // Removed while still held, so that nothing is left beside the file and no one locks a stale one.
    ::unlink(path_.c_str());
    ::close(int(handle_));
}

} // namespace sys
