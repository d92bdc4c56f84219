// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/services/sxcu/Sxcu.h"
#include "system/DataProtection.h"

#include <string>
#include <vector>

namespace engine
{

// Imported custom-uploader definitions, kept one file each in the "services" folder beside the
// settings file (~/.config/snipwell/services, or beside a portable pref.xml), folder 0700, files 0600,
// always in the current syntax and without any secret in the clear.
//
// A secret is the value of Authorization, or of a header, parameter or argument whose name holds key,
// token, secret, signature, auth or password. The first one (headers first, then parameters, then
// arguments) is the service's key: the kept file has a token in its place that the key box's key
// fills on every request. Any other secret is sealed into the kept file (bound to the user, the
// machine, the definition and its host). A placeholder ("YOUR_API_KEY") is dropped, for Pref's key box
// to ask for the real key.
class CustomServices
{
public:
    CustomServices(const std::string& settingsPath, sys::DataProtection::Config protection);

    const std::string& Folder() const { return folder_; }

    struct Imported {
        std::string id; // "custom:NAME", for pref.xml's <service>
        std::string name;
        std::string keyField; // "Headers/Authorization" and so on; "" when the key box fills nothing
        std::string key;      // the key the file held, "" for none or a placeholder
        std::vector<std::string> otherSecrets; // fields sealed into the kept file
    };
    // Reads, checks and keeps the file at `path` (a definition of the same name is replaced). Throws
    // sys::Exception saying what is wrong; nothing is kept then.
    Imported Import(const std::string& path);
    // The names kept, in alphabetical order.
    std::vector<std::string> Names() const;
    // Throws when there is no such definition.
    void Remove(const std::string& name);
    // The kept file of `name` as it is now, "" when there is none: what Restore puts back, so that a
    // dialog's Cancel undoes an import or a removal made in it.
    std::string Snapshot(const std::string& name) const;
    // Keeps `snapshot` as `name`'s file again, or, for "", keeps none. Throws with the reason.
    void Restore(const std::string& name, const std::string& snapshot);
    // The definition in the current syntax, its key field holding `key` with `withSecret` (and the
    // sealed fields opened), a placeholder otherwise.
    std::string Export(const std::string& name, bool withSecret, const std::string& key);
    // The key the imported file held, kept sealed until Pref or --use takes it; "" for none.
    std::string PendingKey(const std::string& name);
    // Makes every kept definition the imported services of `catalog`. A file that cannot be read is
    // skipped with a warning: one broken file never hides the others.
    void Register(services::Catalog& catalog);

private:
    // A kept file read: the definition, its JSON (for the sealed values) and its scheme and host.
    struct Kept {
        services::sxcu::Definition definition;
        services::sxcu::Json root;
        std::string origin;
    };
    // The kept files' paths, in order.
    std::vector<std::string> Files() const;
    static Kept ReadKept(const std::string& path);
    // The definition kept as `name`; throws when there is none.
    Kept Find(const std::string& name) const;
    // A value sealed into the kept file for `field`, opened; "" when there is none or it does not open.
    std::string Unseal(const Kept& kept, const std::string& field);
    std::string PathOf(const std::string& name) const;
    std::string Purpose(const std::string& name, const std::string& origin, const std::string& field) const;

    std::string folder_;
    sys::DataProtection protection_;
};

} // namespace engine
