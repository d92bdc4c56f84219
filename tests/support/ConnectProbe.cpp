// SPDX-License-Identifier: GPL-3.0-or-later
// A library to preload, as torsocks and proxychains are: it stands in for the C library's connect and
// appends a line to $SNIPWELL_PROBE_FILE for each connection to a TCP port, before connecting as asked.
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

extern "C" __attribute__((visibility("default"))) int connect(int fd, const sockaddr* address,
                                                              socklen_t length)
{
    using Connect = int (*)(int, const sockaddr*, socklen_t);
    static const auto next = reinterpret_cast<Connect>(::dlsym(RTLD_NEXT, "connect"));
    if (const char* file = std::getenv("SNIPWELL_PROBE_FILE");
        file && address && address->sa_family == AF_INET) {
        if (FILE* out = std::fopen(file, "a")) {
            std::fprintf(out, "%d\n", ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port));
            std::fclose(out);
        }
    }
    return next(fd, address, length);
}
