/*
 * Finds pref.xml and moves the account between that file and memory, keeping the API key sealed on
 * disk and clear in memory. Load parses the document, copies its raw texts through Read, then
 * opens the key. When the key source is out of reach, the sealed text stays in the object. A later
 * Save with an empty key writes that text back, so Load and Save have to run on the same object
 * for it to survive.
 */
#include "core/Settings.h"

#include "platform/XmlDocument.h"
#include "services/LinkService.h"
#include "toolkit/SysUtils.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core
{

SettingsFile::SettingsFile(std::string path, platform::TDataProtection::Config protection, bool privateFolder)
    : path_(std::move(path)), protection_(std::move(protection)), privateFolder_(privateFolder)
{
}

std::string SettingsFile::Locate(const std::string& executableDir, bool* inUserConfig)
{
    const std::string beside = executableDir + "/pref.xml";
    // The slash in the prefix matters: /usr/bin counts as a system folder, /usrlocal does not. The
    // flag only rules out the write test, so a pref.xml already beside the executable is used even
    // there.
    const bool systemFolder = executableDir == "/usr" || executableDir.rfind("/usr/", 0) == 0;
    std::error_code error;
    const bool portable = std::filesystem::is_regular_file(beside, error) ||
                          (!systemFolder && ::access(executableDir.c_str(), W_OK) == 0);
    if (inUserConfig)
        *inUserConfig = !portable;
    if (portable)
        return beside;
    std::string base;
    // A relative or empty XDG_CONFIG_HOME is passed over as if unset, so the path never depends on
    // the working directory.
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
    return base + "/snipwell/pref.xml";
}

void SettingsFile::Read(const platform::XmlNode& root, Account& account)
{
    account.login = root.ChildNode("login").Text();
    account.apiKey = root.ChildNode("apikey").Text();
    account.service = root.ChildNode("service").Text();
    account.server = root.ChildNode("server").Text();
    account.hotkey = root.ChildNode("hotkey").Text();
}

bool SettingsFile::Load(Account& account)
{
    std::error_code error;
    if (!std::filesystem::exists(path_, error) || std::filesystem::is_directory(path_, error))
        return false;

    // Old values and any kept key go before parsing starts, so a document that fails to load
    // leaves an empty account rather than a mix of old and new.
    account = Account{};
    keptSealedKey_.clear();
    keptKeyReason_.clear();
    platform::TXMLDocument document;
    document.LoadFromFile(path_);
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

    // Three outcomes: the opened secret replaces the text, the sealed text is set aside, or the
    // text stays as read.
    platform::TDataProtection::Opened opened = protection_.Open(account.apiKey);
    switch (opened.status) {
    case platform::TDataProtection::Opened::Status::Opened:
        account.apiKey = std::move(opened.secret);
        break;
    case platform::TDataProtection::Opened::Status::SourceUnavailable:
        keptSealedKey_ = std::move(account.apiKey);
        keptKeyReason_ = std::move(opened.reason);
        account.apiKey.clear();
        break;
    case platform::TDataProtection::Opened::Status::NotSealedHere:
        break; // a key written in the clear, or sealed by another user or machine: the text is the key
    }
    return true;
}

void SettingsFile::Save(const Account& account)
{
    // Settled before anything touches the disk: a failure to seal leaves the existing file as it
    // was. A new key wins over a kept one, and with neither an empty element is written.
    std::string apiKey;
    if (!account.apiKey.empty())
        apiKey = protection_.Seal(account.apiKey);
    else if (!keptSealedKey_.empty())
        apiKey = keptSealedKey_;

    if (privateFolder_) {
        // Parents are ordinary folders; ours is closed to others, like the file itself.
        const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
        // The result is not looked at here, because a parent that could not be made lets the mkdir
        // below fail and report the reason. A folder that exists already is accepted with the mode
        // it has.
        std::error_code error;
        std::filesystem::create_directories(folder.parent_path(), error);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            throw toolkit::Exception(std::strerror(errno));
    }
    platform::TXMLOutDocument document;
    document.SetDeclaration("1.0", "UTF-8");
    document.SetDocumentElement("settings");
    document.AppendChild("login", account.login);
    document.AppendChild("apikey", apiKey);
    // A file for the default service stays byte for byte what older builds write and read.
    if (!account.service.empty() && account.service != services::kDefaultService)
        document.AppendChild("service", account.service);
    if (!account.server.empty())
        document.AppendChild("server", account.server);
    if (!account.hotkey.empty())
        document.AppendChild("hotkey", account.hotkey);
    document.SaveToFile(path_, privateFolder_ ? 0600 : 0666);
    // Reached only once the file is written. A save with an empty key keeps the sealed text for
    // the next save too.
    if (!account.apiKey.empty())
        ForgetKeptKey();
}

void SettingsFile::ForgetKeptKey()
{
    keptSealedKey_.clear();
    keptKeyReason_.clear();
}

} // namespace core
