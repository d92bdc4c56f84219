// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace sys
{

// A library opened at its first use instead of at start-up. libcurl and libsecret bring some thirty
// libraries with them (TLS, Kerberos, LDAP, GIO, ...); loading them only when a request or a key is
// needed keeps the window's start close to a bare Qt window's.
class SharedLibrary
{
public:
    // Where the library and the libraries it brings look for the symbols they use. Global: among the
    // program's libraries first, as at start-up. OwnFirst: among their own first (RTLD_DEEPBIND), for
    // a library as big as libcurl, whose thirty libraries would otherwise look up each symbol through
    // every library of the program too, a fifth of what a link from the command line takes. Only for a
    // library the program shares no symbol with beyond the C and C++ libraries. Loaded as Global where
    // a library is preloaded (LD_PRELOAD, /etc/ld.so.preload), whose functions must stand in for the C
    // library's, and in the sanitizer builds, whose runtime must see every allocation.
    enum class Lookup { Global, OwnFirst };
    // The libraries opened so, by what they are: each platform knows their files' names.
    enum class Known { Curl, Secret, Sqlite, QrEncode, WaylandClient, Xml };
    // Throws sys::Exception when the library is not there.
    explicit SharedLibrary(Known library, Lookup lookup = Lookup::Global);
    // A library of the program's own at `path` (the window module), with its symbols kept to itself.
    explicit SharedLibrary(const std::string& path);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Throws sys::Exception when the symbol is missing.
    void* Symbol(const char* name) const;

    // Sets a function pointer declared with the library's own prototype (decltype of the header's
    // declaration), so no signature is spelled out twice.
    template <typename Fn> void Resolve(Fn*& target, const char* name) const
    {
        target = reinterpret_cast<Fn*>(Symbol(name));
    }

private:
    void* handle_ = nullptr;
    std::string name_;
};

} // namespace sys
