#include "engine/Settings.h"

#include "engine/Language.h"
#include "system/AtomicFile.h"
#include "system/SysUtils.h"
#include "system/XmlDocument.h"

#include <QCoreApplication>
#include <sodium.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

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
std::string FolderProblem(const std::string& folder, bool tighten = false)
{
    struct stat st {
    };
    if (::stat(folder.c_str(), &st) != 0)
        return errno == ENOENT ? std::string() : std::string(std::strerror(errno)); // the write will say
    if (!S_ISDIR(st.st_mode))
        return "it is not a folder";
    if (st.st_uid != ::geteuid())
        return "the folder " + folder + " belongs to another user";
    if ((st.st_mode & 022) != 0 && tighten && ::chmod(folder.c_str(), 0700) == 0)
        return {};
    if ((st.st_mode & 022) != 0)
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

SettingsFile::SettingsFile(std::string path, sys::TDataProtection::Config protection, bool privateFolder)
    : path_(std::move(path)), protection_(std::move(protection)), privateFolder_(privateFolder),
      catalog_(&services::BuiltInCatalog())
{
}

SettingsFile::~SettingsFile()
{
    sodium_memzero(heldSecret_.data(), heldSecret_.size());
}

std::string SettingsFile::Locate(const std::string& executableDir, bool* inUserConfig,
                                 std::string* defaultsFrom)
{
    std::string beside = executableDir + "/pref.xml";
    bool portable = !IsSystemFolder(executableDir) && FolderProblem(executableDir).empty();
    bool readOnlyBeside = false;
    if (portable) {
        struct stat st {
        };
        if (::stat(beside.c_str(), &st) == 0) {
            portable = S_ISREG(st.st_mode) && TrustProblem(beside).empty();
            // Read-only media, a read-only mount, an image run in place: the file there is the
            // starting point, and what the user saves goes to the user's own folder.
            if (portable && ::access(executableDir.c_str(), W_OK) != 0) {
                portable = false;
                readOnlyBeside = true;
            }
        } else {
            portable = ::access(executableDir.c_str(), W_OK) == 0;
        }
    }
    if (inUserConfig)
        *inUserConfig = !portable;
    if (defaultsFrom)
        defaultsFrom->clear();
    if (portable)
        return beside;
    std::string base;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        if (home && *home)
            base = home;
        else if (const passwd* pw = ::getpwuid(::geteuid()))
            base = pw->pw_dir;
        base += "/.config";
    }
    std::string own = base + "/snipwell/pref.xml";
    struct stat st {
    };
    if (readOnlyBeside && defaultsFrom && ::lstat(own.c_str(), &st) != 0)
        *defaultsFrom = beside;
    return own;
}

std::string SettingsFile::TrustProblem(const std::string& path)
{
    if (std::string problem = FolderProblem(ParentOf(path)); !problem.empty())
        return problem;
    std::error_code error;
    const std::filesystem::path target = std::filesystem::canonical(path, error);
    if (error)
        return {}; // no file yet: the folder decides
    if (target.parent_path() != std::filesystem::path(ParentOf(path)))
        if (std::string problem = FolderProblem(target.parent_path().string()); !problem.empty())
            return problem;
    struct stat st {
    };
    if (::stat(target.c_str(), &st) == 0 && st.st_uid != ::geteuid())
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
        FolderProblem(ParentOf(path_), true);
    distrusted_ = TrustProblem(from);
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
    if (account.apiKey.empty())
        return true;

    sys::TDataProtection::Opened opened = protection_.Open(account.apiKey, KeyPurpose(account, *catalog_));
    using Status = sys::TDataProtection::Opened::Status;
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

void SettingsFile::Save(const Account& account)
{
    if (privateFolder_) {
        // Parents are ordinary folders; ours is closed to others, like the file itself.
        const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
        sys::MakePrivateFolder(folder.string());
        if (std::string problem = FolderProblem(folder.string(), true); !problem.empty())
            throw sys::Exception(
                Said(QT_TRANSLATE_NOOP("engine", "The settings are not saved: %1"), {problem}));
    }
    if (std::string problem = TrustProblem(path_); !problem.empty())
        throw sys::Exception(
            Said(QT_TRANSLATE_NOOP("engine", "The settings are not saved in %1: %2"), {path_, problem}));

    std::string apiKey;
    if (!account.apiKey.empty())
        apiKey = protection_.Seal(account.apiKey, KeyPurpose(account, *catalog_));
    else if (!heldSecret_.empty())
        apiKey = protection_.Seal(heldSecret_, KeyPurpose(account, *catalog_));
    else if (!keptSealedKey_.empty())
        apiKey = keptSealedKey_;

    sys::TXMLOutDocument document;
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
    document.SaveToFile(path_, privateFolder_ ? 0600 : 0666);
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
