// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The user's several accounts: their names, the rules that route a long link's host to one of them,
// and the checks both go through before anything is kept or sent.

#include "engine/Account.h"
#include "system/Problem.h"

#include <cstddef>
#include <string>
#include <vector>

namespace engine
{

namespace services
{
class Catalog;
}

// Links whose host matches `host` ("example.org", or "*.example.org" for it and every host under it)
// are shortened with the account whose id is `account`, with `domain` unless the link asks for one.
struct AccountRule {
    std::string host;
    std::string account;
    std::string domain{};
};

// The longest account name kept: a name is read in a menu and on a line of a list.
inline constexpr std::size_t kMaxAccountNameCharacters = 64;

// What the user sees an account as: its name, or for an unnamed one its service's name.
std::string DisplayName(const Account& account, const services::Catalog& catalog);

// Why `name` cannot name an account, or "": empty or blank, a control character, longer than
// kMaxAccountNameCharacters.
sys::Problem AccountNameProblem(const std::string& name);

// Whether two names name the same account (case and surrounding blanks aside).
bool SameAccountName(const std::string& a, const std::string& b);

// The name among `names` that `name` would be taken for on screen without being it ("Work" spelt with a
// Cyrillic o, U+043E, beside "Work"; "W0rk" beside "Work"), or "": such a name is told to the user, as it may
// be meant to pass for the other.
std::string LookAlike(const std::string& name, const std::vector<std::string>& names);
// A new account's id: random, so that nothing kept for one account (a rule, a history row, a sealed
// key) is ever taken for another's after a rename or a removal.
std::string NewAccountId();

// What a key of `account` is sealed for: its service and server (KeyPurpose) and, for an account
// with an id, the account itself, so a key copied into another account's element does not open.
std::string SealingPurpose(const Account& account, const services::Catalog& catalog);

// Why `pattern` cannot be a rule's host, or "": blank; a pattern every host matches ("*", "*.*");
// anything but a host name with an optional leading "*." (no scheme, port, path or blank).
sys::Problem RulePatternProblem(const std::string& pattern);

// Whether the host a browser opens for `link` (services::LinkHost) matches `pattern`, IDN, case and a
// final dot aside.
bool HostMatches(const std::string& pattern, const std::string& link);

} // namespace engine
