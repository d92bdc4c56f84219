#pragma once

#include "platform/DataProtection.h"

#include <string>

namespace platform
{
class XmlNode;
}

namespace core
{

// The account as pref.xml keeps it; the API key in the clear (sealing is the file's business).
struct Account {
    std::string login;
    std::string apiKey;
    std::string service; // a services id; "" is the default (Bitly v3)
    std::string server;  // the service's base address; "" for its default
    std::string hotkey;  // the global shortcut in Qt's portable text ("Ctrl+Alt+S"); "" for none
};

// pref.xml and its sealed API key, without any widget: the window holds the values, this class the file
// and what has to survive from a load to the next save.
//
// Written: the declaration, <settings>, then CR LF and two spaces before each child (login, apikey,
// then service, server and hotkey only when they are not the default), CR LF before the end tag, UTF-8. Read:
// children looked up by name in any order among others, text or one CDATA section, an API key in the clear
// accepted as it is.
class SettingsFile
{
public:
    // Where pref.xml lives for a program in `executableDir`. The portable layout where it works:
    // beside the executable when a pref.xml is there already, or when the user can write that folder
    // (a folder under /usr never counts: it belongs to the package manager, root or not). Otherwise
    // $XDG_CONFIG_HOME/snipwell/pref.xml (default ~/.config/snipwell/). `inUserConfig` tells which.
    static std::string Locate(const std::string& executableDir, bool* inUserConfig = nullptr);

    // A file in the user's configuration folder (`privateFolder`) gets a folder of mode 0700 made as
    // needed and is created with mode 0600; beside the executable the umask decides, as for any file.
    SettingsFile(std::string path, platform::TDataProtection::Config protection, bool privateFolder = false);

    const std::string& Path() const { return path_; }

    // False, and `account` untouched, when there is no file (a directory of that name is none).
    // Otherwise `account` is emptied and filled in order, login then key; the first failure throws with
    // what was read so far left in place. A key sealed here whose key source cannot be reached now reads
    // as empty and is kept sealed; KeptKeyReason then says why.
    bool Load(Account& account);

    // Writes the whole file anew. While a sealed key is kept and `account.apiKey` is empty, the kept text
    // goes back byte for byte, so a key store that is away for a while costs the user nothing.
    void Save(const Account& account);

    // The user entered a key (an empty one too): the kept sealed text has had its day.
    void ForgetKeptKey();
    bool HasKeptKey() const { return !keptSealedKey_.empty(); }
    const std::string& KeptKeyReason() const { return keptKeyReason_; }

    // The raw texts of a loaded document: the API key still sealed.
    static void Read(const platform::XmlNode& root, Account& account);

private:
    std::string path_;
    platform::TDataProtection protection_;
    bool privateFolder_ = false;
    std::string keptSealedKey_;
    std::string keptKeyReason_;
};

} // namespace core
