/*
 * Makes uniquely named temporary files next to a target path, removes those that ended processes
 * left behind, and reads small files under a size cap. Creation and clean-up are tied only by the
 * name, which is the target, ".tmp-", the process id, "-" and 16 hex digits, so a change to that
 * form must be made in both. Creation reports failure through errno, reading throws, and clean-up
 * stays silent.
 */
#include "system/AtomicFile.h"

#include "system/SysUtils.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

namespace
{

bool AllOf(const std::string& text, const char* set)
{
    // Empty text fails, so a name that ends right after ".tmp-" or after the dash is never taken
    // for a temporary.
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
        // O_EXCL refuses a name that exists, even as a symbolic link, so nothing already there is
        // opened. Only that clash earns another name; other errors return at once with errno
        // intact.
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
    // "dir/a" gives "dir", "/a" gives "/" and a bare "a" gives ".".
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
            // Signal 0 only probes. ESRCH means the process is gone, while EPERM means it lives
            // under another user, so the file stays.
            stale = pid > 0 && pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
        } else if (AllOf(rest, "0123456789abcdef")) {
            // Without a process id in the name, only age can tell: over 60 seconds unmodified.
            stale = now - st.st_mtime > 60;
        }
        if (stale)
            ::unlinkat(::dirfd(dir), name.c_str(), 0);
    }
    ::closedir(dir);
}

std::string ReadSmallFile(const std::string& path, std::size_t maxBytes)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, so the type check below
    // can reject it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw toolkit::Exception(std::strerror(errno));
    struct stat st {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw toolkit::Exception("It is not a regular file");
    }
    auto tooLarge = [&] {
        ::close(fd);
        throw toolkit::Exception("It is larger than " + std::to_string(maxBytes / 1024) +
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
            // Saved first, because close may overwrite errno.
            const int error = errno;
            ::close(fd);
            throw toolkit::Exception(std::strerror(error));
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

} // namespace platform
