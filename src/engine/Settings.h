// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/Account.h"
#include "engine/Accounts.h"
#include "engine/services/LinkService.h"
#include "system/AtomicFile.h"
#include "system/DataProtection.h"
#include "system/Problem.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sys
{
class XmlNode;
class XmlOutDocument;
} // namespace sys

namespace engine
{

// Written: the declaration, <settings>, then CR LF and two spaces before each child (login, apikey,
// then service, server, hotkey, domain, linkfields, history, notify and language only when they are not the
// default), CR LF before the end tag, UTF-8. Read: children looked up by name in any order among others, text
// or one CDATA section, an API key in the clear accepted as it is. Those children are the default
// account's, so a file with one account is what it always was; where there are more, the default
// account's name and id follow (accountname, accountid), then <accounts> with an <account> each (id,
// name, login, apikey, service, server, domain) and <rules> with a <rule> each (host, account, domain).
class SettingsFile
{
public:
    // Where pref.xml lives for a program in `executableDir`. The portable layout where it works: beside
    // the executable when that folder is the user's own (the user owns it and no one else can write it;
    // a folder under /usr never counts, root or not) and either holds the user's own pref.xml already or
    // can be written. Otherwise $XDG_CONFIG_HOME/snipwell/pref.xml (default ~/.config/snipwell/), so a
    // pref.xml that others could have written, or that the user cannot replace, is never used.
    // `inUserConfig` tells which. A pref.xml of the user's beside the executable in a folder that cannot
    // be written (read-only media or mount) is not the one saved to: the user's configuration folder
    // is, and while nothing was saved there yet, `defaultsFrom` names the file beside the executable,
    // to be read as the starting point (SetDefaultsFrom).
    static std::string Locate(const std::string& executableDir, bool* inUserConfig = nullptr,
                              std::string* defaultsFrom = nullptr);

    // Why the file at `path` cannot be trusted with the user's settings, or "": it, or the folder it is
    // in (for a link: the link's folder and the target's), belongs to another user or can be written by
    // others.
    static sys::Problem TrustProblem(const std::string& path);

    // A file in the user's configuration folder (`privateFolder`) gets a folder of mode 0700 made as
    // needed and is created with mode 0600; beside the executable the umask decides, as for any file.
    SettingsFile(std::string path, sys::DataProtection::Config protection, bool privateFolder = false);
    ~SettingsFile();
    SettingsFile(SettingsFile&&) = default;
    SettingsFile& operator=(SettingsFile&&) = default;
    // A file object for the same path, protection and catalog, with nothing read yet: what Load of the
    // file as it is now gives, without touching what this one holds.
    SettingsFile Anew() const;
    // Held around every read-modify-write of pref.xml (sys::FileLock beside it); in the user's
    // configuration folder the folder is made first, as Save makes it. None where the file cannot be
    // trusted (Save refuses it).
    std::optional<sys::FileLock> Lock() const;
    // Whether the file on disk may differ from what this object last read or wrote: it was replaced or
    // changed since, or it appeared where there was none.
    bool ChangedOnDisk() const;
    // Whether there is a file at Path() now.
    bool Exists() const { return Stamp().modified >= 0; }

    const std::string& Path() const { return path_; }
    // The services the key's purpose is looked up in (an imported definition's key is bound to its
    // host); the built-in ones until set. It must outlive the file.
    void SetCatalog(const services::Catalog& catalog) { catalog_ = &catalog; }
    // Read instead of Path() while Path() does not exist; saves still go to Path().
    void SetDefaultsFrom(std::string path) { defaultsFrom_ = std::move(path); }

    // False, and `account` untouched, when there is no file (a directory of that name is none), and
    // when the file cannot be trusted (TrustProblem; Distrusted() then says why). Otherwise `account` is
    // emptied and filled in order, login then key; the first failure throws with what was read so far
    // left in place. The service, server and shortcut are read trimmed.
    // A sealed key that does not open now reads as empty and is kept sealed, byte for byte, and
    // KeptKeyReason says why: its key source is out of reach, it was sealed by another user or machine,
    // or it was sealed for another service or server (KeyAwaitsConfirmation: the user must confirm the
    // service and server in Pref before it is sent anywhere).
    bool Load(Account& account);

    // Writes the whole file anew. While a sealed key is kept and `account.apiKey` is empty, the kept text
    // goes back byte for byte, so a key store that is away for a while costs the user nothing; a key that
    // awaited confirmation is sealed for the account's service and server now, since saving is the
    // user's OK in Pref. Refuses (throws) a file that cannot be trusted with the key.
    void Save(const Account& account);

    // The user entered a key (an empty one too), or chose another service: the kept sealed text has had
    // its day.
    void ForgetKeptKey();
    bool HasKeptKey() const { return !keptSealedKey_.empty(); }
    const std::string& KeptKeyReason() const { return keptKeyReason_; }
    bool KeyAwaitsConfirmation() const { return !heldSecret_.empty(); }
    const std::string& Distrusted() const { return distrusted_; }

    // The raw texts of a loaded document: the API key still sealed.
    static void Read(const sys::XmlNode& root, Account& account);

    // The user's other accounts (keys opened where they open) and the rules, as Load read them and
    // Save writes them. An <account> that cannot be used as it is (a name missing, bad or taken, an id
    // taken) is left out and written back as it was read; AccountNotices says what and why. A key
    // that does not open for its account stays sealed, byte for byte, until a key is entered for it.
    const std::vector<Account>& Others() const { return others_; }
    void SetOthers(std::vector<Account> others);
    const std::vector<AccountRule>& Rules() const { return rules_; }
    void SetRules(std::vector<AccountRule> rules) { rules_ = std::move(rules); }
    const std::vector<std::string>& AccountNotices() const { return accountNotices_; }
    // The other account with `id` has had a key entered (an empty one too): what was kept sealed goes.
    void ForgetKeptKeyOf(const std::string& id) { keptOtherKeys_.erase(id); }
    bool HasKeptKeyOf(const std::string& id) const { return keptOtherKeys_.count(id) != 0; }
    // Why <accounts> or <rules> could not be read at all, or "": the default account is used alone,
    // and Save refuses rather than write the file without them.
    const std::string& AccountsDamaged() const { return accountsDamaged_; }

private:
    std::string path_;
    std::string defaultsFrom_;
    sys::DataProtection protection_;
    bool privateFolder_ = false;
    std::string keptSealedKey_;
    std::string keptKeyReason_;
    std::string heldSecret_; // opened, but sealed for another service or server
    std::string distrusted_;
    const services::Catalog* catalog_;
    std::vector<Account> others_;
    std::vector<AccountRule> rules_;
    std::vector<std::string> accountNotices_;
    std::map<std::string, std::string> keptOtherKeys_; // by account id: the sealed text as read
    std::vector<Account> unusable_;                    // written back as read, key still sealed
    std::string accountsDamaged_;

    void ReadOthers(const sys::XmlNode& root, const Account& main);
    // Writes <accounts> and <rules> after the default account's elements, where there are any.
    void AppendOthers(sys::XmlOutDocument& document);
    // Reads the accounts and rules of `root` in place of those held, or says why they cannot be.
    void TakeOthers(const sys::XmlNode& root, const Account& main, const std::string& from);
    // The file as last read or written: its modification time, size and inode (a file swapped in by
    // another program is a new inode, whatever its time says).
    struct FileStamp {
        std::int64_t modified = -1;
        std::int64_t size = -1;
        std::uint64_t inode = 0;
        bool operator==(const FileStamp&) const = default;
    };
    FileStamp Stamp() const;
    FileStamp seen_{};
};

} // namespace engine
