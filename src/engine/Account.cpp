#include "engine/Account.h"

#include "engine/services/LinkService.h"
#include "system/SysUtils.h"

namespace engine
{

std::string StoredServiceId(std::string_view id)
{
    return id == kDefaultService ? std::string() : std::string(id);
}

std::string KeyPurpose(const Account& account, const services::Catalog& catalog)
{
    // An imported definition's key belongs to the host its file names, whatever file comes later
    // under the same name.
    if (const services::Catalog::Entry info = catalog.Find(account.service); info && !info->origin.empty())
        return account.ServiceId() + "\n" + std::string(info->origin);
    return account.ServiceId() + "\n" + account.server;
}

bool HasControlCharacter(const std::string& text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return true;
    return false;
}

std::string AccountProblem(const Account& account, const services::Catalog& catalog)
{
    if (HasControlCharacter(account.login) || HasControlCharacter(account.apiKey))
        return "The login or the API key holds a control character, such as a line break";
    const services::Catalog::Entry info = catalog.Find(account.service);
    if (!account.apiKey.empty() && !account.keyFor.empty() &&
        account.keyFor != KeyPurpose(account, catalog)) {
        const auto host = [](const std::string& purpose) {
            const auto cut = purpose.find('\n');
            return cut == std::string::npos || cut + 1 == purpose.size() ? std::string("its default server")
                                                                         : purpose.substr(cut + 1);
        };
        return "The key was entered for " + host(account.keyFor) + ", and " + account.ServiceId() +
               " now sends to " + host(KeyPurpose(account, catalog)) + "; confirm the key for it in Pref";
    }
    if (!info || !info->takesServer)
        return {};
    if (account.server.empty())
        return info->serverRequired ? std::string(info->name) + " needs the address of your server" : "";
    if (!services::IsServerAddress(account.server))
        return "The server \"" + sys::Printable(account.server) +
               "\" is not an http or https address with a host (and no user name, blanks or query)";
    return {};
}

} // namespace engine
