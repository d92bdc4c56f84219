// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/SharedLibrary.h"

#include "system/SysUtils.h"

#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>
#include <vector>

namespace sys
{

namespace
{

// The sanitizer builds' runtime must see every allocation, which a library's own lookup would pass by.
constexpr bool kSanitized =
#if defined(SNIPWELL_SANITIZED) || defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

// A library preloaded into the program (torsocks, proxychains and the like wrap connect so) must still
// stand in for the C library's functions, which a library's own lookup would pass by too.
bool Preloaded()
{
    const char* preload = std::getenv("LD_PRELOAD");
    return (preload && *preload) || ::access("/etc/ld.so.preload", F_OK) == 0;
}

// The sonames the program was built against, and the other builds Debian ships of the same interface.
std::vector<const char*> NamesOf(SharedLibrary::Known library)
{
    switch (library) {
    case SharedLibrary::Known::Curl:
        return {"libcurl.so.4", "libcurl-gnutls.so.4"};
    case SharedLibrary::Known::Secret:
        return {"libsecret-1.so.0"};
    case SharedLibrary::Known::Sqlite:
        return {"libsqlite3.so.0"};
    case SharedLibrary::Known::QrEncode:
        return {"libqrencode.so.4"};
    case SharedLibrary::Known::WaylandClient:
        return {"libwayland-client.so.0"};
    case SharedLibrary::Known::Xml:
        return {"libxml2.so.2"};
    }
    return {};
}

} // namespace

SharedLibrary::SharedLibrary(const std::string& path)
{
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* reason = ::dlerror();
        throw sys::Exception(reason ? reason : path);
    }
    name_ = path;
}

SharedLibrary::SharedLibrary(Known library, Lookup lookup)
{
    if (lookup == Lookup::OwnFirst && (kSanitized || Preloaded()))
        lookup = Lookup::Global;
    const int flags = RTLD_NOW | RTLD_LOCAL | (lookup == Lookup::OwnFirst ? RTLD_DEEPBIND : 0);
    const auto names = NamesOf(library);
    std::string error;
    for (const char* name : names) {
        handle_ = ::dlopen(name, flags);
        if (handle_) {
            name_ = name;
            return;
        }
        const char* reason = ::dlerror();
        error = reason ? reason : name;
    }
    throw sys::Exception("Cannot load a library: " + error);
}

// Kept loaded: the libraries' own global state (TLS, GLib types) does not survive unloading.
SharedLibrary::~SharedLibrary() = default;

void* SharedLibrary::Symbol(const char* name) const
{
    void* symbol = ::dlsym(handle_, name);
    if (!symbol)
        throw sys::Exception("Cannot find " + std::string(name) + " in " + name_);
    return symbol;
}

} // namespace sys
