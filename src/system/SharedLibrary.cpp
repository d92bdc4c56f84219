#include "system/SharedLibrary.h"

#include "system/SysUtils.h"

#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

namespace sys
{

SharedLibrary::SharedLibrary(std::initializer_list<const char*> names, Lookup lookup)
{
#if defined(SNIPWELL_SANITIZED) || defined(__SANITIZE_ADDRESS__)
    lookup = Lookup::Global;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    lookup = Lookup::Global;
#endif
#endif
    // A library preloaded into the program (torsocks, proxychains and the like wrap connect so) must
    // still stand in for the C library's functions: the libraries' own first would pass it by.
    if (const char* preload = std::getenv("LD_PRELOAD");
        (preload && *preload) || ::access("/etc/ld.so.preload", F_OK) == 0)
        lookup = Lookup::Global;
    const int flags = RTLD_NOW | RTLD_LOCAL | (lookup == Lookup::OwnFirst ? RTLD_DEEPBIND : 0);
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
