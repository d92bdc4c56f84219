// Bytes as the service's answer, through the same reading path as ShortenUrl, without the network.
#include "platform/XmlDocument.h"
#include "toolkit/SysUtils.h"
#include "untMain.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    platform::TXMLDocument document;
    try {
        document.LoadFromXML(std::string_view(reinterpret_cast<const char*>(data), size));
        const TfrmMain::TShortenAnswer answer = TfrmMain::ReadAnswer(document.DocumentElement());
        // A failed answer always says so; a success never carries a message.
        if (answer.ok != answer.message.empty())
            std::abort();
        if (!answer.ok && answer.message.rfind("Ошибка: ", 0) != 0)
            std::abort();
    } catch (const toolkit::Exception&) {
        // Reported to the user as the general failure; anything else escaping is a bug.
    }
    return 0;
}
