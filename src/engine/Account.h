// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "system/Problem.h"

#include <string>
#include <string_view>

namespace engine
{

namespace services
{
class Catalog;
}

// The service used when pref.xml names none, as before services could be chosen.
inline constexpr std::string_view kDefaultService = "bitly-v3";

// The account as pref.xml keeps it; the API key in the clear (sealing is the settings file's business).
// The default account also carries the window's settings (shortcut, fields row, history, notices,
// language); the user's other accounts only their name, id, credentials, service, server and domain.
struct Account {
    std::string login{};
    std::string apiKey{};
    std::string service{};   // a services id; "" is the default (kDefaultService), and is stored so
    std::string server{};    // the service's base address; "" for its default
    std::string hotkey{};    // the global shortcut in Qt's portable text ("Ctrl+Alt+S"); "" for none
    std::string domain{};    // the short links' domain where the service has several; "" for its default
    bool linkFields = false; // the window shows the keyword, title and domain row
    bool keepHistory = true; // every link made is kept in the history beside pref.xml
    bool tellMade = true;    // a link made from the tray or the shortcut is told in a notification
    std::string language{};  // "en", "ru" (engine/Language.h); "" follows the environment
    // KeyPurpose when the key was read or confirmed ("" for none known): a key whose purpose changed
    // since, as when an imported definition of the same name now sends to another host, is not sent.
    std::string keyFor{};
    std::string name{}; // what the user calls it; "" for the default account of a single-account file
    // Stable through renames, and what history rows and rules refer to; "" for the account pref.xml
    // held before there were several (and, with it, every link made before).
    std::string id{};

    // The service's id, the default spelled out.
    std::string ServiceId() const { return service.empty() ? std::string(kDefaultService) : service; }
};

// How a chosen service id is kept in an Account: the default as "".
std::string StoredServiceId(std::string_view id);

// What the key in `account` is for: the service and the server it was entered for. The sealed key is
// bound to it, so a server changed outside Pref does not get the key.
std::string KeyPurpose(const Account& account, const services::Catalog& catalog);

// Why `account` must not be used to send anything, or "" when it may: a login or key that holds a control
// character (a line break would split the request's headers), or a server address that is not an http or
// https address with a host (no user part, no blanks), or a self-hosted service without one. An unknown
// service is the caller's business (services::Catalog::Find).
sys::Problem AccountProblem(const Account& account, const services::Catalog& catalog);

// Whether `text` holds a control character (C0 or DEL).
bool HasControlCharacter(const std::string& text);

} // namespace engine
