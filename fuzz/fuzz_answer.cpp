// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes as a service's answer, through every service's reader, without the network or a widget. The
// first byte picks the HTTP status from a few that the services treat differently.
#include "engine/services/LinkService.h"
#include "system/SysUtils.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const long kStatuses[] = {200, 201, 400, 403, 409, 429, 500, 503};
    static const auto services = [] {
        std::vector<std::unique_ptr<engine::services::LinkService>> all;
        for (const engine::services::Catalog::Entry& info : engine::services::BuiltInCatalog().All())
            all.push_back(info->make("https://api.example"));
        return all;
    }();
    // Without a translator: the English text.
    static const std::string kRefused = engine::services::ErrorMessage("");
    if (size == 0)
        return 0;
    const engine::services::Answer answer{kStatuses[data[0] % 8], "application/json",
                                          std::string(reinterpret_cast<const char*>(data + 1), size - 1)};
    for (const auto& service : services) {
        try {
            const engine::services::Outcome outcome = service->ReadAnswer(answer);
            // A failure always says so, as "Error: ..."; a success never carries a message, and its
            // link is a web address (the Bitly v3 path alone may report success without one).
            if (outcome.ok != outcome.message.empty())
                std::abort();
            if (!outcome.ok && outcome.message.rfind(kRefused, 0) != 0)
                std::abort();
            if (outcome.ok && !outcome.shortLink.empty() && service.get() != services.front().get() &&
                !engine::services::IsWebAddress(outcome.shortLink))
                std::abort();
        } catch (const sys::Exception&) {
            // Reported to the user as the general failure; anything else escaping is a bug.
        }
    }
    return 0;
}
