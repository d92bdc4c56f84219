// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes as pref.xml: parse, read login and key, unseal the key, as LoadSettings does.
#include "engine/Settings.h"
#include "system/DataProtection.h"
#include "system/SysUtils.h"
#include "system/XmlDocument.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace
{

sys::DataProtection& Protection()
{
    static std::unique_ptr<sys::DataProtection> protection = [] {
        char dir[] = "/tmp/snipwell-fuzz-XXXXXX";
        if (!mkdtemp(dir))
            std::abort();
        const std::string base = dir;
        std::ofstream(base + "/machine-id") << "0123456789abcdef0123456789abcdef\n";
        sys::DataProtection::Config config;
        config.machineIdPath = base + "/machine-id";
        config.keyDirectory = base + "/keys";
        config.useSecretService = false;
        // The folder goes when the run ends; a crash leaves it for whoever looks into the crash.
        static const std::string folder = base;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
        auto p = std::make_unique<sys::DataProtection>(config);
        p->Seal("make the master key"); // so unsealing reaches the cipher, not only the key lookup
        return p;
    }();
    return *protection;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    sys::DataProtection& protection = Protection();
    sys::TXMLDocument document;
    engine::Account account;
    try {
        document.LoadFromXML(std::string_view(reinterpret_cast<const char*>(data), size));
        engine::SettingsFile::Read(document.DocumentElement(), account);
    } catch (const sys::Exception&) {
        return 0;
    }
    if (!account.apiKey.empty())
        protection.Open(account.apiKey);
    // The raw bytes also go through the unsealer directly: it must take any text.
    protection.Unseal(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
