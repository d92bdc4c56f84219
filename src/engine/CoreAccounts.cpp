// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Core.h"

#include "engine/Language.h"
#include "system/SysUtils.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>
#include <chrono>
#include <sodium.h>

#ifndef SNIPWELL_API_BASE
#error "SNIPWELL_API_BASE must be set by the build"
#endif

namespace engine
{

std::vector<const Account*> Core::Accounts() const
{
    std::vector<const Account*> all{&account_};
    for (const Account& other : settings_.Others())
        all.push_back(&other);
    return all;
}

const Account* Core::FindAccount(const std::string& name) const
{
    for (const Account* account : Accounts())
        if (SameAccountName(NameOf(*account), name))
            return account;
    return nullptr;
}

std::string Core::LookAlikeAccount(const std::string& name) const
{
    std::vector<std::string> names;
    for (const Account* account : Accounts())
        names.push_back(NameOf(*account));
    return LookAlike(name, names);
}

sys::Problem Core::AccountAddProblem(const Account& account) const
{
    const std::string name = sys::Trim(account.name);
    if (sys::Problem why = AccountNameProblem(name))
        return why;
    if (FindAccount(name))
        return Said(QT_TRANSLATE_NOOP("engine", "An account is called %1 already"), {name});
    if (!catalog_.Find(account.service))
        return Shortener::Problem(account, catalog_);
    return AccountProblem(account, catalog_);
}

void Core::SetKey(const std::string& id, const std::string& key)
{
    Change change;
    change.kind = Change::Kind::SetKey;
    change.id = id;
    change.text = key;
    // Known to be there: the key goes with its account, whatever the file says when it is saved.
    static_cast<void>(Apply(change));
}

void Core::ApplyKey(const std::string& id, const std::string& key)
{
    if (id == account_.id) {
        sodium_memzero(account_.apiKey.data(), account_.apiKey.size());
        account_.apiKey = key;
        account_.keyFor = KeyPurpose(account_, catalog_);
        settings_.ForgetKeptKey();
        return;
    }
    std::vector<Account> others = settings_.Others();
    for (Account& other : others)
        if (other.id == id) {
            sodium_memzero(other.apiKey.data(), other.apiKey.size());
            other.apiKey = key;
            other.keyFor = KeyPurpose(other, catalog_);
        }
    settings_.SetOthers(std::move(others));
    settings_.ForgetKeptKeyOf(id);
}

sys::Problem Core::AddAccount(Account account)
{
    Change change;
    change.kind = Change::Kind::Add;
    change.after = std::move(account);
    change.after.name = sys::Trim(change.after.name);
    if (sys::Problem why = AccountAddProblem(change.after))
        return why;
    change.after.id = NewAccountId();
    return Apply(change);
}

sys::Problem Core::ApplyAdd(const Account& added)
{
    if (AccountWithId(added.id))
        return {}; // there already: kept before the file was read again
    if (sys::Problem why = AccountAddProblem(added))
        return Said(QT_TRANSLATE_NOOP("engine", "The account %1 is not added: %2"),
                    {sys::Printable(added.name), why.Why()});
    Account account = added;
    account.keyFor = KeyPurpose(account, catalog_);
    // What only the default account carries stays with it.
    account.hotkey.clear();
    account.linkFields = false;
    account.keepHistory = true;
    account.tellMade = true;
    account.language.clear();
    std::vector<Account> others = settings_.Others();
    others.push_back(std::move(account));
    settings_.SetOthers(std::move(others));
    return {};
}

Account* Core::FindOther(const std::string& name)
{
    const Account* found = FindAccount(name);
    if (!found || found == &account_)
        return nullptr;
    return const_cast<Account*>(found);
}

sys::Problem Core::RemoveAccount(const std::string& name)
{
    return ApplyToNamed(name, Change::Kind::Remove);
}

sys::Problem Core::ApplyToNamed(const std::string& name, Change::Kind kind)
{
    const Account* found = FindAccount(name);
    if (!found)
        return Said(QT_TRANSLATE_NOOP("engine", "No account is called %1"), {sys::Printable(name)});
    Change change;
    change.kind = kind;
    change.id = found->id;
    return Apply(change);
}

sys::Problem Core::ApplyRemove(const std::string& id)
{
    const Account* found = AccountWithId(id);
    if (!found)
        return {}; // gone already
    if (found == &account_)
        return Said(
            QT_TRANSLATE_NOOP("engine", "%1 is the default account: make another one the default first"),
            {NameOf(*found)});
    std::vector<Account> others = settings_.Others();
    std::erase_if(others, [&id](Account& other) {
        if (other.id != id)
            return false;
        sodium_memzero(other.apiKey.data(), other.apiKey.size());
        return true;
    });
    settings_.SetOthers(std::move(others));
    settings_.ForgetKeptKeyOf(id);
    std::vector<AccountRule> rules = settings_.Rules();
    std::erase_if(rules, [&id](const AccountRule& rule) { return rule.account == id; });
    settings_.SetRules(std::move(rules));
    return {};
}

sys::Problem Core::RenameAccount(const std::string& from, const std::string& to)
{
    const Account* found = FindAccount(from);
    if (!found)
        return Said(QT_TRANSLATE_NOOP("engine", "No account is called %1"), {sys::Printable(from)});
    Change change;
    change.kind = Change::Kind::Rename;
    change.id = found->id;
    change.text = sys::Trim(to);
    return Apply(change);
}

sys::Problem Core::ApplyRename(const std::string& id, const std::string& name)
{
    const Account* found = AccountWithId(id);
    if (!found)
        return Said(QT_TRANSLATE_NOOP("engine",
                                      "The account is not renamed to %1: another program removed it "
                                      "meanwhile"),
                    {sys::Printable(name)});
    if (sys::Problem why = AccountNameProblem(name))
        return why;
    if (const Account* other = FindAccount(name); other && other != found)
        return Said(QT_TRANSLATE_NOOP("engine", "An account is called %1 already"), {name});
    if (found == &account_) {
        account_.name = name;
        return {};
    }
    std::vector<Account> others = settings_.Others();
    for (Account& other : others)
        if (other.id == found->id)
            other.name = name;
    settings_.SetOthers(std::move(others));
    return {};
}

sys::Problem Core::MakeDefault(const std::string& name)
{
    return ApplyToNamed(name, Change::Kind::MakeDefault);
}

sys::Problem Core::ApplyMakeDefault(const std::string& id)
{
    const Account* found = AccountWithId(id);
    if (!found)
        return Said(QT_TRANSLATE_NOOP("engine", "The default account is not changed: another program "
                                                "removed the account chosen meanwhile"));
    if (found == &account_)
        return {};
    // A key that does not open now is kept as it was sealed, which only its own place in the file keeps.
    if (settings_.HasKeptKey() || settings_.KeyAwaitsConfirmation() || settings_.HasKeptKeyOf(found->id))
        return Said(QT_TRANSLATE_NOOP("engine",
                                      "The default account cannot change while a key cannot be opened: "
                                      "enter it again first"));
    // Both accounts keep their names: the one before needs one now to be told apart.
    if (account_.name.empty())
        account_.name = NameOf(account_);
    Account chosen = *found;
    std::vector<Account> others = settings_.Others();
    for (Account& other : others)
        if (other.id == chosen.id) {
            Account before = account_;
            chosen.hotkey = before.hotkey;
            chosen.linkFields = before.linkFields;
            chosen.keepHistory = before.keepHistory;
            chosen.tellMade = before.tellMade;
            chosen.language = before.language;
            before.hotkey.clear();
            before.linkFields = false;
            before.keepHistory = true;
            before.tellMade = true;
            before.language.clear();
            other = std::move(before);
        }
    account_ = std::move(chosen);
    settings_.SetOthers(std::move(others));
    return {};
}

sys::Problem Core::AddRule(const std::string& host, const std::string& accountName, const std::string& domain)
{
    const Account* account = FindAccount(accountName);
    if (!RulePatternProblem(host) && !account)
        return Said(QT_TRANSLATE_NOOP("engine", "No account is called %1"), {sys::Printable(accountName)});
    Change change;
    change.kind = Change::Kind::AddRule;
    change.text = host;
    change.id = account ? account->id : std::string();
    change.domain = domain;
    return Apply(change);
}

sys::Problem Core::ApplyAddRule(const std::string& host, const std::string& id, const std::string& domain)
{
    if (sys::Problem why = RulePatternProblem(host))
        return why;
    const Account* account = AccountWithId(id);
    if (!account)
        return Said(QT_TRANSLATE_NOOP("engine", "The rule for %1 is not added: another program removed its "
                                                "account meanwhile"),
                    {sys::Printable(sys::Trim(host))});
    if (HasControlCharacter(domain))
        return Said(QT_TRANSLATE_NOOP("engine",
                                      "The keyword, title or domain holds a control character, such as a "
                                      "line break"));
    std::vector<AccountRule> rules = settings_.Rules();
    const std::string pattern = sys::Trim(host);
    for (const AccountRule& rule : rules)
        if (QString::fromStdString(rule.host).compare(QString::fromStdString(pattern), Qt::CaseInsensitive) ==
            0)
            return Said(QT_TRANSLATE_NOOP("engine", "There is a rule for %1 already"), {pattern});
    rules.push_back({pattern, account->id, sys::Trim(domain)});
    settings_.SetRules(std::move(rules));
    return {};
}

sys::Problem Core::RemoveRule(const std::string& host)
{
    Change change;
    change.kind = Change::Kind::RemoveRule;
    change.text = host;
    return Apply(change);
}

sys::Problem Core::ApplyRemoveRule(const std::string& host)
{
    std::vector<AccountRule> rules = settings_.Rules();
    const std::size_t before = rules.size();
    std::erase_if(rules, [&host](const AccountRule& rule) {
        return QString::fromStdString(rule.host).compare(QString::fromStdString(sys::Trim(host)),
                                                         Qt::CaseInsensitive) == 0;
    });
    if (rules.size() == before && !reapplying_)
        return Said(QT_TRANSLATE_NOOP("engine", "There is no rule for %1"), {sys::Printable(host)});
    settings_.SetRules(std::move(rules));
    return {};
}

bool Core::Use(const std::string& name)
{
    const Account* found = FindAccount(name);
    if (!found)
        return false;
    using_ = *found;
    return true;
}

const AccountRule* Core::RuleFor(const std::string& link) const
{
    if (link.empty())
        return nullptr;
    // A rule whose account is gone routes nothing.
    for (const AccountRule& rule : settings_.Rules())
        if (HostMatches(rule.host, link) && AccountWithId(rule.account))
            return &rule;
    return nullptr;
}

const Account* Core::AccountWithId(const std::string& id) const
{
    for (const Account* account : Accounts())
        if (account->id == id)
            return account;
    return nullptr;
}

const Account* Core::AccountFor(const std::string& link, const LinkChoice& choice,
                                std::string* ruleDomain) const
{
    if (!choice.account.empty())
        return FindAccount(choice.account);
    if (using_ || redirected_ || chosenByHand_)
        return &Sender();
    if (const AccountRule* rule = RuleFor(sys::Trim(link))) {
        if (ruleDomain)
            *ruleDomain = rule->domain;
        return AccountWithId(rule->account);
    }
    return &account_;
}

const Account* Core::AccountOf(const HistoryEntry& entry, std::string* why) const
{
    const auto sendsThere = [&entry](const Account& account) {
        return account.ServiceId() == entry.service && account.server == entry.server;
    };
    const Account* maker = AccountWithId(entry.account);
    if (maker && sendsThere(*maker))
        return maker;
    if (!entry.account.empty()) {
        if (why)
            *why =
                maker
                    ? Said(QT_TRANSLATE_NOOP("engine",
                                             "The account %1 that made this link now sends to another "
                                             "service or server; nothing is sent for it."),
                           {NameOf(*maker)})
                    : Said(QT_TRANSLATE_NOOP("engine", "The account that made this link is gone; nothing is "
                                                       "sent for it."));
        return nullptr;
    }
    // A link of an older history: the account of its service and server, the default first.
    for (const Account* account : Accounts())
        if (sendsThere(*account))
            return account;
    if (why)
        *why =
            Said(QT_TRANSLATE_NOOP("engine", "This link was made with another service or server than Pref's; "
                                             "nothing is sent for it."));
    return nullptr;
}

} // namespace engine
