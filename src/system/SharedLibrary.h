#pragma once

#include <initializer_list>
#include <string>

namespace sys
{

// A library opened at its first use instead of at start-up. libcurl and libsecret bring some thirty
// libraries with them (TLS, Kerberos, LDAP, GIO, ...); loading them only when a request or a key is
// needed keeps the window's start close to a bare Qt window's.
class SharedLibrary
{
public:
    // The first name that opens wins; throws sys::Exception when none does.
    explicit SharedLibrary(std::initializer_list<const char*> names);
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
