// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/CustomServices.h"

#include "engine/Language.h"
#include "engine/services/LinkService.h"
#include "engine/services/sxcu/Sxcu.h"
#include "system/AtomicFile.h"
#include "system/FileSystem.h"
#include "system/SysUtils.h"

#include <QCoreApplication>
#include <QUrl>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sodium.h>

namespace engine
{

namespace
{

// The key box's caption in words: where the definition sends the key ("Headers/X-API-KEY" becomes
// "Key (sent as the X-API-KEY header):"), "" for a definition that takes none.
std::string KeyCaptionFor(const std::string& keyField)
{
    if (keyField.empty())
        return {};
    const std::string group = keyField.substr(0, keyField.find('/'));
    const QString name = QString::fromStdString(keyField.substr(keyField.find('/') + 1));
    const char* caption =
        group == "Headers"      ? QT_TRANSLATE_NOOP("engine::services", "Key (sent as the %1 header):")
        : group == "Parameters" ? QT_TRANSLATE_NOOP("engine::services", "Key (sent as the %1 parameter):")
                                : QT_TRANSLATE_NOOP("engine::services", "Key (sent as the %1 field):");
    return QCoreApplication::translate("engine::services", caption).arg(name).toStdString();
}

using sys::Exception;

// A name as a file name: what could leave the folder or hide the file becomes "_".
std::string FileNameOf(const std::string& name)
{
    std::string file;
    for (char c : name)
        file += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' ||
                 c == ' ' || static_cast<unsigned char>(c) >= 0x80)
                    ? c
                    : '_';
    if (file.empty() || file[0] == '.')
        file.insert(0, "_");
    return file + ".sxcu";
}

std::string OriginOf(const std::string& requestUrl)
{
    const QUrl url(QString::fromStdString(requestUrl));
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString()
        .toStdString();
}

void WriteKept(const std::string& folder, const std::string& path, const std::string& text)
{
    // A new user's first import: the settings folder (and ~/.config) may not be there yet.
    sys::MakePrivateFolder(std::filesystem::path(folder).parent_path().string());
    sys::MakePrivateFolder(folder);
    sys::CloseToOthers(folder);
    try {
        sys::ReplaceFile(path, text, sys::Access::OwnerOnly, false);
    } catch (const std::exception& e) {
        throw Exception(Said(QT_TRANSLATE_NOOP("engine", "Cannot write %1: %2"), {path, e.what()}));
    }
}

// The kept file's own member with the sealed values, by field.
constexpr const char* kSealedMember = "SnipwellSealed";
constexpr const char* kPendingKey = "key";

} // namespace

CustomServices::CustomServices(const std::string& settingsPath, sys::DataProtection::Config protection)
    : protection_(std::move(protection))
{
    const std::filesystem::path settingsFolder = std::filesystem::path(settingsPath).parent_path();
    folder_ = ((settingsFolder.empty() ? std::filesystem::path(".") : settingsFolder) / "services").string();
}

std::string CustomServices::PathOf(const std::string& name) const
{
    return (std::filesystem::path(folder_) / FileNameOf(name)).string();
}

std::string CustomServices::Purpose(const std::string& name, const std::string& origin,
                                    const std::string& field) const
{
    return std::string(services::kCustomPrefix) + name + "\n" + origin + "\n" + field;
}

CustomServices::Imported CustomServices::Import(const std::string& path)
{
    const std::string text = sys::ReadSmallFile(path, services::sxcu::kMaxFileBytes);
    services::sxcu::Definition d;
    try {
        d = services::sxcu::Read(text);
    } catch (const std::exception& e) {
        throw Exception(path + ": " + e.what());
    }
    Imported imported;
    imported.name = d.name;
    imported.id = std::string(services::kCustomPrefix) + d.name;
    const std::string origin = OriginOf(d.requestUrl);
    std::vector<std::pair<std::string, std::string>> sealed; // field, sealed value
    for (auto [group, pairs] : {std::pair{"Headers", &d.headers}, std::pair{"Parameters", &d.parameters},
                                std::pair{"Arguments", &d.arguments}}) {
        for (auto& [name, value] : *pairs) {
            if (!services::sxcu::IsSecretName(name) || value.find('{') != std::string::npos)
                continue; // a value the syntax makes (a prompt, say) is nobody's secret
            const std::string field = std::string(group) + "/" + name;
            services::sxcu::Context plain;
            std::string secret = services::sxcu::Evaluate(value, plain);
            // "Bearer KEY": the scheme stays in the file, the key box holds the key.
            std::string scheme;
            for (const char* s : {"Bearer ", "Token "})
                if (QString::fromStdString(secret).startsWith(s, Qt::CaseInsensitive)) {
                    scheme = secret.substr(0, std::strlen(s));
                    secret.erase(0, scheme.size());
                }
            const bool placeholder = services::sxcu::IsPlaceholder(secret);
            if (imported.keyField.empty()) {
                imported.keyField = field;
                imported.key = placeholder ? std::string() : secret;
                value = scheme + std::string(services::sxcu::kKeyToken);
            } else if (!placeholder) {
                sealed.emplace_back(field, protection_.Seal(secret, Purpose(d.name, origin, field)));
                value = scheme + services::sxcu::SealedToken(field);
                imported.otherSecrets.push_back(field);
            }
            sodium_memzero(secret.data(), secret.size());
        }
    }
    // Secrets in a JSON body, by the same rule: the first one is the key unless a field above was.
    d.data = services::sxcu::ReplaceDataSecrets(d, [&](const std::string& field, const std::string& value) {
        std::optional<std::string> token;
        if (value.find('{') != std::string::npos)
            return token;
        std::string secret = value;
        const bool placeholder = services::sxcu::IsPlaceholder(secret);
        if (imported.keyField.empty()) {
            imported.keyField = field;
            imported.key = placeholder ? std::string() : secret;
            token = std::string(services::sxcu::kKeyToken);
        } else if (!placeholder) {
            sealed.emplace_back(field, protection_.Seal(secret, Purpose(d.name, origin, field)));
            token = services::sxcu::SealedToken(field);
            imported.otherSecrets.push_back(field);
        }
        sodium_memzero(secret.data(), secret.size());
        return token;
    });
    d.keyField = imported.keyField;
    if (!imported.key.empty())
        sealed.emplace_back(kPendingKey,
                            protection_.Seal(imported.key, Purpose(d.name, origin, kPendingKey)));

    services::sxcu::Json root = services::sxcu::ParseJson(services::sxcu::Write(d));
    if (!sealed.empty()) {
        services::sxcu::Json member;
        member.kind = services::sxcu::Json::Kind::Object;
        for (const auto& [field, blob] : sealed) {
            services::sxcu::Json value;
            value.kind = services::sxcu::Json::Kind::String;
            value.text = blob;
            member.members.emplace_back(field, value);
        }
        root.members.emplace_back(kSealedMember, member);
    }
    // What is kept must read back as it will be used.
    const std::string kept = services::sxcu::WriteJson(root) + "\n";
    services::sxcu::Read(kept, true);
    WriteKept(folder_, PathOf(d.name), kept);
    return imported;
}

std::vector<std::string> CustomServices::Files() const
{
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
        const std::string file = entry.path().filename().string();
        if (file.size() > 5 && file.compare(file.size() - 5, 5, ".sxcu") == 0 && file[0] != '.')
            files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

CustomServices::Kept CustomServices::ReadKept(const std::string& path)
{
    const std::string text = sys::ReadSmallFile(path, services::sxcu::kMaxFileBytes);
    Kept kept{services::sxcu::Read(text, true), services::sxcu::ParseJson(text), {}};
    kept.origin = OriginOf(kept.definition.requestUrl);
    return kept;
}

CustomServices::Kept CustomServices::Find(const std::string& name) const
{
    // No file is the plain answer "not imported"; a file that cannot be read is worth a log line.
    if (sys::Exists(PathOf(name))) {
        try {
            Kept kept = ReadKept(PathOf(name));
            if (kept.definition.name == name)
                return kept;
        } catch (const std::exception& e) {
            qWarning("custom services: %s", e.what());
        }
    }
    throw Exception(
        Said(QT_TRANSLATE_NOOP("engine", "No imported service is called %1"), {sys::Printable(name)}));
}

std::string CustomServices::Unseal(const Kept& kept, const std::string& field)
{
    const services::sxcu::Json* sealed = kept.root.Find(kSealedMember);
    const services::sxcu::Json* blob = sealed ? sealed->Find(field) : nullptr;
    return blob ? protection_.Unseal(blob->text, Purpose(kept.definition.name, kept.origin, field))
                      .value_or("")
                : std::string();
}

std::vector<std::string> CustomServices::Names() const
{
    std::vector<std::string> names;
    for (const std::string& file : Files()) {
        try {
            names.push_back(ReadKept(file).definition.name);
        } catch (const std::exception& e) {
            qWarning("custom services: %s is skipped: %s", file.c_str(), e.what());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

void CustomServices::Remove(const std::string& name)
{
    Find(name);
    try {
        sys::RemoveFile(PathOf(name));
    } catch (const std::exception& e) {
        throw Exception(Said(QT_TRANSLATE_NOOP("engine", "Cannot remove %1: %2"), {PathOf(name), e.what()}));
    }
}

std::string CustomServices::Snapshot(const std::string& name) const
{
    const std::string path = PathOf(name);
    if (!sys::Exists(path))
        return {};
    return sys::ReadSmallFile(path, services::sxcu::kMaxFileBytes);
}

void CustomServices::Restore(const std::string& name, const std::string& snapshot)
{
    const std::string path = PathOf(name);
    if (!snapshot.empty()) {
        WriteKept(folder_, path, snapshot);
        return;
    }
    try {
        sys::RemoveFile(path, true);
    } catch (const std::exception& e) {
        throw Exception(Said(QT_TRANSLATE_NOOP("engine", "Cannot remove %1: %2"), {path, e.what()}));
    }
}

std::string CustomServices::PendingKey(const std::string& name)
{
    try {
        return Unseal(Find(name), kPendingKey);
    } catch (const std::exception& e) {
        qWarning("custom services: %s", e.what());
    }
    return {};
}

std::string CustomServices::Export(const std::string& name, bool withSecret, const std::string& key)
{
    Kept kept = Find(name);
    services::sxcu::Definition& d = kept.definition;
    for (auto [group, pairs] : {std::pair{"Headers", &d.headers}, std::pair{"Parameters", &d.parameters},
                                std::pair{"Arguments", &d.arguments}}) {
        for (auto& [field, value] : *pairs) {
            const std::string full = std::string(group) + "/" + field;
            std::string secret = withSecret ? key : std::string();
            std::string token(services::sxcu::kKeyToken);
            auto at = value.find(token);
            if (at == std::string::npos) {
                token = services::sxcu::SealedToken(full);
                at = value.find(token);
                if (at == std::string::npos)
                    continue;
                secret = withSecret ? Unseal(kept, full) : std::string();
            }
            value.replace(at, token.size(),
                          secret.empty() ? std::string("YOUR_API_KEY") : services::sxcu::Escape(secret));
            sodium_memzero(secret.data(), secret.size());
        }
    }
    d.data = services::sxcu::ReplaceDataSecrets(d, [&](const std::string& field, const std::string& value) {
        std::optional<std::string> now;
        if (value == services::sxcu::kKeyToken)
            now = withSecret && !key.empty() ? key : std::string("YOUR_API_KEY");
        else if (value == services::sxcu::SealedToken(field))
            now = withSecret ? Unseal(kept, field) : std::string();
        if (now && now->empty())
            now = "YOUR_API_KEY";
        return now;
    });
    return services::sxcu::Write(d);
}

void CustomServices::Register(services::Catalog& catalog)
{
    std::vector<services::CustomService> customs;
    for (const std::string& file : Files()) {
        try {
            const Kept kept = ReadKept(file);
            auto d = std::make_shared<services::sxcu::Definition>(kept.definition);
            services::CustomService custom;
            custom.name = d->name;
            custom.origin = kept.origin;
            custom.serverFromUser = !d->hostPlaceholder.empty();
            custom.keyCaption = KeyCaptionFor(d->keyField);
            if (const services::sxcu::Json* sealed = kept.root.Find(kSealedMember))
                for (const auto& [field, blob] : sealed->members)
                    if (field != kPendingKey)
                        if (std::string value = Unseal(kept, field); !value.empty())
                            custom.sealed[field] = value;
            for (const services::Question& q : services::sxcu::Questions(*d, {}))
                custom.takesKeyword = custom.takesKeyword || services::AsksForKeyword(q);
            custom.definition = d;
            customs.push_back(std::move(custom));
        } catch (const std::exception& e) {
            qWarning("custom services: %s is skipped: %s", file.c_str(), e.what());
        }
    }
    catalog.SetImported(std::move(customs));
}

} // namespace engine
