// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Account.h"

#include "engine/services/LinkService.h"
#include "system/SysUtils.h"

#include <QCoreApplication>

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

sys::Problem AccountProblem(const Account& account, const services::Catalog& catalog)
{
    if (HasControlCharacter(account.login) || HasControlCharacter(account.apiKey))
        return QCoreApplication::translate(
                   "engine", "The login or the API key holds a control character, such as a line break")
            .toStdString();
    const services::Catalog::Entry info = catalog.Find(account.service);
    if (!account.apiKey.empty() && !account.keyFor.empty() &&
        account.keyFor != KeyPurpose(account, catalog)) {
        const auto host = [](const std::string& purpose) {
            const auto cut = purpose.find('\n');
            return QString::fromStdString(
                cut == std::string::npos || cut + 1 == purpose.size()
                    ? QCoreApplication::translate("engine", "its default server").toStdString()
                    : purpose.substr(cut + 1));
        };
        return QCoreApplication::translate("engine",
                                           "The key was entered for %1, and %2 now sends to %3; confirm "
                                           "the key for it in Pref")
            .arg(host(account.keyFor), QString::fromStdString(account.ServiceId()),
                 host(KeyPurpose(account, catalog)))
            .toStdString();
    }
    if (!info || !info->takesServer)
        return {};
    if (account.server.empty())
        return info->serverRequired
                   ? QCoreApplication::translate("engine", "%1 needs the address of your server")
                         .arg(QString::fromStdString(std::string(info->name)))
                         .toStdString()
                   : "";
    if (!services::IsServerAddress(account.server))
        return QCoreApplication::translate("engine",
                                           "The server \"%1\" is not an http or https address with a host "
                                           "(and no user name, blanks or query)")
            .arg(QString::fromStdString(sys::Printable(account.server)))
            .toStdString();
    return {};
}

} // namespace engine
