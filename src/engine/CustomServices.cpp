#include "engine/CustomServices.h"

#include "engine/services/LinkService.h"
#include "engine/services/Sxcu.h"
#include "system/AtomicFile.h"
#include "system/SysUtils.h"

#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine
{

namespace
{

using toolkit::Exception;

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
    ::mkdir(folder.substr(0, folder.rfind('/')).c_str(), 0700);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw Exception("Cannot make " + folder + ": " + std::strerror(errno));
    ::chmod(folder.c_str(), 0700);
    std::string temp;
    const int fd = platform::CreateTemporaryBeside(path, 0600, temp);
    if (fd < 0)
        throw Exception("Cannot write " + path + ": " + std::strerror(errno));
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || std::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        throw Exception("Cannot write " + path + ": " + std::strerror(error));
    }
}

// The kept file's own member with the sealed values, by field.
constexpr const char* kSealedMember = "SnipwellSealed";
constexpr const char* kPendingKey = "key";

} // namespace

CustomServices::CustomServices(const std::string& settingsPath, platform::TDataProtection::Config protection)
    : protection_(std::move(protection))
{
    const auto slash = settingsPath.rfind('/');
    folder_ = (slash == std::string::npos ? std::string(".") : settingsPath.substr(0, slash)) + "/services";
}

std::string CustomServices::PathOf(const std::string& name) const
{
    return folder_ + "/" + FileNameOf(name);
}

std::string CustomServices::Purpose(const std::string& name, const std::string& origin,
                                    const std::string& field) const
{
    return std::string(services::kCustomPrefix) + name + "\n" + origin + "\n" + field;
}

CustomServices::Imported CustomServices::Import(const std::string& path)
{
    const std::string text = platform::ReadSmallFile(path, sxcu::kMaxFileBytes);
    sxcu::Definition d;
    try {
        d = sxcu::Read(text);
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
            if (!sxcu::IsSecretName(name) || value.find('{') != std::string::npos)
                continue; // a value the syntax makes (a prompt, say) is nobody's secret
            const std::string field = std::string(group) + "/" + name;
            sxcu::Context plain;
            std::string secret = sxcu::Evaluate(value, plain);
            // "Bearer KEY": the scheme stays in the file, the key box holds the key.
            std::string scheme;
            for (const char* s : {"Bearer ", "Token "})
                if (QString::fromStdString(secret).startsWith(s, Qt::CaseInsensitive)) {
                    scheme = secret.substr(0, std::strlen(s));
                    secret.erase(0, scheme.size());
                }
            const bool placeholder = sxcu::IsPlaceholder(secret);
            if (imported.keyField.empty()) {
                imported.keyField = field;
                imported.key = placeholder ? std::string() : secret;
                value = scheme + std::string(sxcu::kKeyToken);
            } else if (!placeholder) {
                sealed.emplace_back(field, protection_.Seal(secret, Purpose(d.name, origin, field)));
                value = scheme + sxcu::SealedToken(field);
                imported.otherSecrets.push_back(field);
            }
            sodium_memzero(secret.data(), secret.size());
        }
    }
    d.keyField = imported.keyField;
    if (!imported.key.empty())
        sealed.emplace_back(kPendingKey,
                            protection_.Seal(imported.key, Purpose(d.name, origin, kPendingKey)));

    sxcu::Json root = sxcu::ParseJson(sxcu::Write(d));
    if (!sealed.empty()) {
        sxcu::Json member;
        member.kind = sxcu::Json::Kind::Object;
        for (const auto& [field, blob] : sealed) {
            sxcu::Json value;
            value.kind = sxcu::Json::Kind::String;
            value.text = blob;
            member.members.emplace_back(field, value);
        }
        root.members.emplace_back(kSealedMember, member);
    }
    // What is kept must read back as it will be used.
    const std::string kept = sxcu::WriteJson(root) + "\n";
    sxcu::Read(kept, true);
    WriteKept(folder_, PathOf(d.name), kept);
    return imported;
}

std::vector<std::string> CustomServices::Names() const
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder_.c_str());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string file = entry->d_name;
        if (file.size() <= 5 || file.compare(file.size() - 5, 5, ".sxcu") != 0 || file[0] == '.')
            continue;
        try {
            names.push_back(
                sxcu::Read(platform::ReadSmallFile(folder_ + "/" + file, sxcu::kMaxFileBytes), true).name);
        } catch (const std::exception& e) {
            qWarning("custom services: %s is skipped: %s", file.c_str(), e.what());
        }
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

void CustomServices::Remove(const std::string& name)
{
    const auto names = Names();
    if (std::find(names.begin(), names.end(), name) == names.end())
        throw Exception("No imported service is called " + toolkit::Printable(name));
    if (::unlink(PathOf(name).c_str()) != 0)
        throw Exception("Cannot remove " + PathOf(name) + ": " + std::strerror(errno));
}

std::string CustomServices::PendingKey(const std::string& name)
{
    try {
        const std::string text = platform::ReadSmallFile(PathOf(name), sxcu::kMaxFileBytes);
        const sxcu::Definition d = sxcu::Read(text, true);
        const sxcu::Json root = sxcu::ParseJson(text);
        if (const sxcu::Json* sealed = root.Find(kSealedMember))
            if (const sxcu::Json* blob = sealed->Find(kPendingKey))
                return protection_.Unseal(blob->text, Purpose(d.name, OriginOf(d.requestUrl), kPendingKey))
                    .value_or("");
    } catch (const std::exception& e) {
        qWarning("custom services: %s", e.what());
    }
    return {};
}

std::string CustomServices::Export(const std::string& name, bool withSecret, const std::string& key)
{
    const auto names = Names();
    if (std::find(names.begin(), names.end(), name) == names.end())
        throw Exception("No imported service is called " + toolkit::Printable(name));
    const std::string text = platform::ReadSmallFile(PathOf(name), sxcu::kMaxFileBytes);
    sxcu::Definition d = sxcu::Read(text, true);
    const sxcu::Json root = sxcu::ParseJson(text);
    const sxcu::Json* sealed = root.Find(kSealedMember);
    const std::string origin = OriginOf(d.requestUrl);
    for (auto [group, pairs] : {std::pair{"Headers", &d.headers}, std::pair{"Parameters", &d.parameters},
                                std::pair{"Arguments", &d.arguments}}) {
        for (auto& [field, value] : *pairs) {
            const std::string full = std::string(group) + "/" + field;
            std::string secret = withSecret ? key : std::string();
            std::string token(sxcu::kKeyToken);
            auto at = value.find(token);
            if (at == std::string::npos) {
                token = sxcu::SealedToken(full);
                at = value.find(token);
                if (at == std::string::npos)
                    continue;
                const sxcu::Json* blob = sealed ? sealed->Find(full) : nullptr;
                secret = withSecret && blob
                             ? protection_.Unseal(blob->text, Purpose(d.name, origin, full)).value_or("")
                             : std::string();
            }
            value.replace(at, token.size(),
                          secret.empty() ? std::string("YOUR_API_KEY") : sxcu::Escape(secret));
            sodium_memzero(secret.data(), secret.size());
        }
    }
    return sxcu::Write(d);
}

void CustomServices::Register()
{
    std::vector<services::CustomService> customs;
    DIR* dir = ::opendir(folder_.c_str());
    if (dir) {
        std::vector<std::string> files;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string file = entry->d_name;
            if (file.size() > 5 && file.compare(file.size() - 5, 5, ".sxcu") == 0 && file[0] != '.')
                files.push_back(file);
        }
        ::closedir(dir);
        std::sort(files.begin(), files.end());
        for (const std::string& file : files) {
            try {
                const std::string text = platform::ReadSmallFile(folder_ + "/" + file, sxcu::kMaxFileBytes);
                auto d = std::make_shared<sxcu::Definition>(sxcu::Read(text, true));
                services::CustomService custom;
                custom.name = d->name;
                custom.origin = OriginOf(d->requestUrl);
                custom.keyCaption =
                    d->keyField.empty() ? std::string() : d->keyField.substr(d->keyField.find('/') + 1);
                const sxcu::Json root = sxcu::ParseJson(text);
                if (const sxcu::Json* sealed = root.Find(kSealedMember))
                    for (const auto& [field, blob] : sealed->members)
                        if (field != kPendingKey)
                            if (auto value =
                                    protection_.Unseal(blob.text, Purpose(d->name, custom.origin, field)))
                                custom.sealed[field] = *value;
                for (const services::Question& q : sxcu::Questions(*d, {}))
                    custom.takesKeyword =
                        custom.takesKeyword ||
                        (q.kind == services::Question::Kind::Prompt &&
                         QString::fromStdString(q.title).contains("keyword", Qt::CaseInsensitive));
                custom.definition = d;
                customs.push_back(std::move(custom));
            } catch (const std::exception& e) {
                qWarning("custom services: %s is skipped: %s", file.c_str(), e.what());
            }
        }
    }
    services::SetCustomServices(std::move(customs));
}

} // namespace engine
