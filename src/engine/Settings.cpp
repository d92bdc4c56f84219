// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Settings.h"

#include "engine/Language.h"
#include "system/AtomicFile.h"
#include "system/FileSystem.h"
#include "system/SysUtils.h"
#include "system/XmlDocument.h"

#include <QCoreApplication>
#include <sodium.h>

#include <cstdlib>
#include <filesystem>

namespace engine
{

namespace
{

// "kutt at https://example.com", as the user reads a key's purpose.
std::string Readable(const std::string& purpose)
{
    const auto cut = purpose.find('\n');
    if (cut == std::string::npos)
        return purpose;
    const std::string server = purpose.substr(cut + 1);
    return server.empty()
               ? Said(QT_TRANSLATE_NOOP("engine", "%1 at its default server"), {purpose.substr(0, cut)})
               : Said(QT_TRANSLATE_NOOP("engine", "%1 at %2"), {purpose.substr(0, cut), server});
}

// Owned by the user, and no one else may write it: then no one else can have put or changed anything in
// it. `tighten`: one of ours that others may write is closed to them first (our private folders only).
sys::Problem FolderProblem(const std::string& folder, bool tighten = false)
{
    const sys::FileStatus status = sys::StatusOf(folder);
    if (status.kind == sys::FileStatus::Kind::Missing)
        return {}; // the write will say
    if (status.kind == sys::FileStatus::Kind::Unreadable)
        return status.failure;
    if (status.kind != sys::FileStatus::Kind::Folder)
        return "it is not a folder";
    if (!status.ours)
        return "the folder " + folder + " belongs to another user";
    if (status.othersWrite && tighten && sys::CloseToOthers(folder))
        return {};
    if (status.othersWrite)
        return "others can write the folder " + folder;
    return {};
}

std::string ParentOf(const std::string& path)
{
    std::string parent = std::filesystem::path(path).parent_path().string();
    return parent.empty() ? "." : parent;
}

bool IsSystemFolder(const std::string& dir)
{
    return dir == "/usr" || dir.rfind("/usr/", 0) == 0;
}

} // namespace

SettingsFile::SettingsFile(std::string path, sys::DataProtection::Config protection, bool privateFolder)
    : path_(std::move(path)), protection_(std::move(protection)), privateFolder_(privateFolder),
      catalog_(&services::BuiltInCatalog())
{
}

SettingsFile::~SettingsFile()
{
    sodium_memzero(heldSecret_.data(), heldSecret_.size());
    SetOthers({});
}

void SettingsFile::SetOthers(std::vector<Account> others)
{
    for (Account& other : others_)
        sodium_memzero(other.apiKey.data(), other.apiKey.size());
    others_ = std::move(others);
}

std::string SettingsFile::Locate(const std::string& executableDir, bool* inUserConfig,
                                 std::string* defaultsFrom)
{
    std::string beside = executableDir + "/pref.xml";
    bool portable = !IsSystemFolder(executableDir) && !FolderProblem(executableDir);
    bool readOnlyBeside = false;
    if (portable) {
        if (const sys::FileStatus there = sys::StatusOf(beside); there.Found()) {
            portable = there.kind == sys::FileStatus::Kind::Regular && !TrustProblem(beside);
            // Read-only media, a read-only mount, an image run in place: the file there is the
            // starting point, and what the user saves goes to the user's own folder.
            if (portable && !sys::CanWriteIn(executableDir)) {
                portable = false;
                readOnlyBeside = true;
            }
        } else {
            portable = sys::CanWriteIn(executableDir);
        }
    }
    if (inUserConfig)
        *inUserConfig = !portable;
    if (defaultsFrom)
        defaultsFrom->clear();
    if (portable)
        return beside;
    std::string own = sys::ConfigFolder() + "/snipwell/pref.xml";
    if (readOnlyBeside && defaultsFrom && !sys::StatusOf(own, sys::Links::Examine).Found())
        *defaultsFrom = beside;
    return own;
}

sys::Problem SettingsFile::TrustProblem(const std::string& path)
{
    if (sys::Problem problem = FolderProblem(ParentOf(path)))
        return problem;
    std::error_code error;
    const std::filesystem::path target = std::filesystem::canonical(path, error);
    if (error)
        return {}; // no file yet: the folder decides
    if (target.parent_path() != std::filesystem::path(ParentOf(path)))
        if (sys::Problem problem = FolderProblem(target.parent_path().string()))
            return problem;
    if (const sys::FileStatus file = sys::StatusOf(target.string()); file.Found() && !file.ours)
        return "the file belongs to another user";
    return {};
}

void SettingsFile::Read(const sys::XmlNode& root, Account& account)
{
    account.login = root.ChildNode("login").Text();
    account.apiKey = root.ChildNode("apikey").Text();
    // Written by hand, these are often indented; a service id with blanks around it is still the same.
    account.service = sys::Trim(root.ChildNode("service").Text());
    account.server = sys::Trim(root.ChildNode("server").Text());
    account.hotkey = sys::Trim(root.ChildNode("hotkey").Text());
    account.domain = sys::Trim(root.ChildNode("domain").Text());
    account.linkFields = sys::Trim(root.ChildNode("linkfields").Text()) == "1";
    account.keepHistory = sys::Trim(root.ChildNode("history").Text()) != "0";
    account.tellMade = sys::Trim(root.ChildNode("notify").Text()) != "0";
    account.language = sys::Trim(root.ChildNode("language").Text());
    account.name = sys::Trim(root.ChildNode("accountname").Text());
    account.id = sys::Trim(root.ChildNode("accountid").Text());
}

SettingsFile::FileStamp SettingsFile::Stamp() const
{
    const sys::FileStatus status = sys::StatusOf(path_);
    if (!status.Found())
        return {};
    return {status.modifiedNs, status.size, status.identity};
}

SettingsFile SettingsFile::Anew() const
{
    SettingsFile fresh(path_, {}, privateFolder_);
    fresh.protection_ = protection_;
    fresh.defaultsFrom_ = defaultsFrom_;
    fresh.catalog_ = catalog_;
    return fresh;
}

std::optional<sys::FileLock> SettingsFile::Lock() const
{
    if (privateFolder_)
        sys::MakePrivateFolder(std::filesystem::path(path_).parent_path().string());
    // Nothing is made in a folder that others could write: Save refuses it anyway.
    if (TrustProblem(path_))
        return std::nullopt;
    return std::optional<sys::FileLock>(std::in_place, path_);
}

bool SettingsFile::ChangedOnDisk() const
{
    return Stamp() != seen_;
}

void SettingsFile::TakeOthers(const sys::XmlNode& root, const Account& main, const std::string& from)
{
    SetOthers({});
    rules_.clear();
    accountNotices_.clear();
    keptOtherKeys_.clear();
    unusable_.clear();
    accountsDamaged_.clear();
    try {
        ReadOthers(root, main);
    } catch (const std::exception& e) {
        // The default account stands on its own; the others wait for the file to be mended.
        SetOthers({});
        rules_.clear();
        keptOtherKeys_.clear();
        unusable_.clear();
        accountsDamaged_ = e.what();
        accountNotices_.push_back(Said(
            QT_TRANSLATE_NOOP("engine", "The other accounts in %1 cannot be read (%2): only the default "
                                        "account is used, and the settings are not saved over them until "
                                        "the file is mended."),
            {from, sys::Printable(accountsDamaged_)}));
    }
}

void SettingsFile::ReadOthers(const sys::XmlNode& root, const Account& main)
{
    std::vector<Account> read;
    std::vector<AccountRule> rules;
    for (const sys::XmlNode& element : root.ChildNode("accounts").ChildNodes("account")) {
        Account other;
        other.id = sys::Trim(element.ChildNode("id").Text());
        other.name = sys::Trim(element.ChildNode("name").Text());
        other.login = element.ChildNode("login").Text();
        other.apiKey = element.ChildNode("apikey").Text();
        other.service = sys::Trim(element.ChildNode("service").Text());
        other.server = sys::Trim(element.ChildNode("server").Text());
        other.domain = sys::Trim(element.ChildNode("domain").Text());
        read.push_back(std::move(other));
    }
    for (const sys::XmlNode& element : root.ChildNode("rules").ChildNodes("rule"))
        rules.push_back({sys::Trim(element.ChildNode("host").Text()),
                         sys::Trim(element.ChildNode("account").Text()),
                         sys::Trim(element.ChildNode("domain").Text())});
    std::vector<const Account*> taken{&main};
    for (Account& other : read) {
        std::string why = AccountNameProblem(other.name).Why();
        for (const Account* known : taken)
            if (why.empty() && SameAccountName(DisplayName(*known, *catalog_), other.name))
                why = Said(QT_TRANSLATE_NOOP("engine", "another account is called so"));
            else if (why.empty() && known->id == other.id)
                why = Said(QT_TRANSLATE_NOOP("engine", "another account has its id"));
        if (!why.empty()) {
            accountNotices_.push_back(Said(
                QT_TRANSLATE_NOOP("engine", "The account \"%1\" in pref.xml is not used (%2); it is kept in "
                                            "the file as it is."),
                {sys::Printable(other.name), why}));
            unusable_.push_back(std::move(other));
            continue;
        }
        if (!other.apiKey.empty()) {
            sys::DataProtection::Opened opened =
                protection_.Open(other.apiKey, SealingPurpose(other, *catalog_));
            using Status = sys::DataProtection::Opened::Status;
            if (opened.status == Status::Opened || opened.status == Status::NotSealedHere) {
                if (opened.status == Status::Opened)
                    other.apiKey = std::move(opened.secret);
                other.keyFor = KeyPurpose(other, *catalog_);
            } else {
                sodium_memzero(opened.secret.data(), opened.secret.size());
                accountNotices_.push_back(Said(
                    QT_TRANSLATE_NOOP("engine",
                                      "The API key of the account \"%1\" cannot be used: %2. It is kept "
                                      "unchanged; entering the key again replaces it."),
                    {other.name, opened.status == Status::OtherPurpose
                                     ? Said(QT_TRANSLATE_NOOP("engine", "it was entered for another account, "
                                                                        "service or server"))
                                     : opened.reason}));
                keptOtherKeys_[other.id] = std::move(other.apiKey);
                other.apiKey.clear();
            }
        }
        taken.push_back(&other);
        others_.push_back(other);
    }
    rules_ = std::move(rules);
}

bool SettingsFile::Load(Account& account)
{
    std::error_code error;
    std::string from = path_;
    if (!std::filesystem::exists(path_, error) && !defaultsFrom_.empty())
        from = defaultsFrom_;
    if (!std::filesystem::exists(from, error) || std::filesystem::is_directory(from, error))
        return false;
    if (privateFolder_ && from == path_)
        static_cast<void>(FolderProblem(ParentOf(path_), true)); // closes it to others where it may
    distrusted_ = TrustProblem(from).Why();
    if (!distrusted_.empty())
        return false;

    account = Account{};
    keptSealedKey_.clear();
    keptKeyReason_.clear();
    sodium_memzero(heldSecret_.data(), heldSecret_.size());
    heldSecret_.clear();
    sys::TXMLDocument document;
    document.LoadFromFile(from);
    Account read;
    try {
        Read(document.DocumentElement(), read);
    } catch (...) {
        // What broke the file keeps the login read before it, and never a half-read key.
        account.login = std::move(read.login);
        throw;
    }
    account = std::move(read);
    TakeOthers(document.DocumentElement(), account, from);
    seen_ = from == path_ ? Stamp() : FileStamp{};
    if (account.apiKey.empty())
        return true;

    sys::DataProtection::Opened opened = protection_.Open(account.apiKey, KeyPurpose(account, *catalog_));
    using Status = sys::DataProtection::Opened::Status;
    switch (opened.status) {
    case Status::Opened:
        account.apiKey = std::move(opened.secret);
        account.keyFor = KeyPurpose(account, *catalog_);
        break;
    case Status::NotSealedHere:
        account.keyFor = KeyPurpose(account, *catalog_);
        break; // a key written in the clear: the text is the key
    case Status::OtherPurpose:
        heldSecret_ = std::move(opened.secret);
        keptKeyReason_ =
            Said(QT_TRANSLATE_NOOP("engine", "It was entered for %1, and pref.xml now names %2. "
                                             "Nothing is sent with it until you confirm the service "
                                             "and the server in Pref with OK"),
                 {Readable(opened.sealedFor), Readable(KeyPurpose(account, *catalog_))});
        keptSealedKey_ = std::move(account.apiKey);
        account.apiKey.clear();
        break;
    case Status::SourceUnavailable:
    case Status::DoesNotOpen:
        keptSealedKey_ = std::move(account.apiKey);
        keptKeyReason_ = std::move(opened.reason);
        account.apiKey.clear();
        break;
    }
    return true;
}

void SettingsFile::AppendOthers(sys::XmlOutDocument& document)
{
    if (!others_.empty() || !unusable_.empty()) {
        sys::XmlOutDocument::Element accounts{"accounts", {}};
        const auto add = [&accounts](const Account& other, const std::string& key) {
            sys::XmlOutDocument::Element element{"account", {}};
            for (const auto& [name, text] :
                 {std::pair{"id", &other.id}, std::pair{"name", &other.name},
                  std::pair{"login", &other.login}, std::pair{"apikey", &key},
                  std::pair{"service", &other.service}, std::pair{"server", &other.server},
                  std::pair{"domain", &other.domain}})
                if (!text->empty())
                    element.children.push_back({name, *text});
            accounts.children.push_back(std::move(element));
        };
        for (const Account& other : others_) {
            std::string key;
            if (!other.apiKey.empty())
                key = protection_.Seal(other.apiKey, SealingPurpose(other, *catalog_));
            else if (const auto kept = keptOtherKeys_.find(other.id); kept != keptOtherKeys_.end())
                key = kept->second;
            add(other, key);
        }
        for (const Account& other : unusable_)
            add(other, other.apiKey);
        document.AppendChild(std::move(accounts));
    }
    if (!rules_.empty()) {
        sys::XmlOutDocument::Element rules{"rules", {}};
        for (const AccountRule& rule : rules_) {
            sys::XmlOutDocument::Element element{"rule", {}};
            element.children.push_back({"host", rule.host});
            element.children.push_back({"account", rule.account});
            if (!rule.domain.empty())
                element.children.push_back({"domain", rule.domain});
            rules.children.push_back(std::move(element));
        }
        document.AppendChild(std::move(rules));
    }
}

void SettingsFile::Save(const Account& account)
{
    if (privateFolder_) {
        // Parents are ordinary folders; ours is closed to others, like the file itself.
        const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
        sys::MakePrivateFolder(folder.string());
        if (sys::Problem problem = FolderProblem(folder.string(), true))
            throw sys::Exception(
                Said(QT_TRANSLATE_NOOP("engine", "The settings are not saved: %1"), {problem.Why()}));
    }
    if (!accountsDamaged_.empty())
        throw sys::Exception(
            Said(QT_TRANSLATE_NOOP("engine", "The settings are not saved: the other accounts in %1 "
                                             "cannot be read (%2), and saving would lose them"),
                 {path_, sys::Printable(accountsDamaged_)}));
    if (sys::Problem problem = TrustProblem(path_))
        throw sys::Exception(Said(QT_TRANSLATE_NOOP("engine", "The settings are not saved in %1: %2"),
                                  {path_, problem.Why()}));

    std::string apiKey;
    if (!account.apiKey.empty())
        apiKey = protection_.Seal(account.apiKey, KeyPurpose(account, *catalog_));
    else if (!heldSecret_.empty())
        apiKey = protection_.Seal(heldSecret_, KeyPurpose(account, *catalog_));
    else if (!keptSealedKey_.empty())
        apiKey = keptSealedKey_;

    sys::XmlOutDocument document;
    document.SetDeclaration("1.0", "UTF-8");
    document.SetDocumentElement("settings");
    document.AppendChild("login", account.login);
    document.AppendChild("apikey", apiKey);
    // A file for the default service stays byte for byte what older builds write and read.
    if (!account.service.empty() && account.service != kDefaultService)
        document.AppendChild("service", account.service);
    if (!account.server.empty())
        document.AppendChild("server", account.server);
    if (!account.hotkey.empty())
        document.AppendChild("hotkey", account.hotkey);
    if (!account.domain.empty())
        document.AppendChild("domain", account.domain);
    if (account.linkFields)
        document.AppendChild("linkfields", "1");
    if (!account.keepHistory)
        document.AppendChild("history", "0");
    if (!account.tellMade)
        document.AppendChild("notify", "0");
    if (!account.language.empty())
        document.AppendChild("language", account.language);
    if (!account.name.empty())
        document.AppendChild("accountname", account.name);
    if (!account.id.empty())
        document.AppendChild("accountid", account.id);
    AppendOthers(document);
    document.SaveToFile(path_, privateFolder_ ? sys::Access::OwnerOnly : sys::Access::Usual);
    seen_ = Stamp();
    if (!account.apiKey.empty() || !heldSecret_.empty())
        ForgetKeptKey();
}

void SettingsFile::ForgetKeptKey()
{
    keptSealedKey_.clear();
    keptKeyReason_.clear();
    sodium_memzero(heldSecret_.data(), heldSecret_.size());
    heldSecret_.clear();
}

} // namespace engine
