// Bytes as pref.xml: parse, read login and key, unseal the key, as LoadSettings does.
#include "platform/DataProtection.h"
#include "platform/XmlDocument.h"
#include "toolkit/SysUtils.h"
#include "untMain.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace
{

platform::TDataProtection& Protection()
{
    static std::unique_ptr<platform::TDataProtection> protection = [] {
        char dir[] = "/tmp/snipwell-fuzz-XXXXXX";
        if (!mkdtemp(dir))
            std::abort();
        const std::string base = dir;
        std::ofstream(base + "/machine-id") << "0123456789abcdef0123456789abcdef\n";
        platform::TDataProtection::Config config;
        config.machineIdPath = base + "/machine-id";
        config.keyDirectory = base + "/keys";
        config.useSecretService = false;
        auto p = std::make_unique<platform::TDataProtection>(config);
        p->Seal("make the master key"); // so unsealing reaches the cipher, not only the key lookup
        return p;
    }();
    return *protection;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    platform::TDataProtection& protection = Protection();
    platform::TXMLDocument document;
    std::string login, key;
    try {
        document.LoadFromXML(std::string_view(reinterpret_cast<const char*>(data), size));
        TfrmMain::ReadSettings(document.DocumentElement(), login, key);
    } catch (const toolkit::Exception&) {
        return 0;
    }
    if (!key.empty())
        key = protection.Unseal(key).value_or(key);
    // The raw bytes also go through the unsealer directly: it must take any text.
    protection.Unseal(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
