// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/DataProtection.h"

#include "system/AtomicFile.h"
#include "system/SharedLibrary.h"
#include "system/SysUtils.h"
#include "system/posix/PosixFiles.h"

#include <libsecret/secret.h>
#include <sodium.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace sys
{

namespace
{

// Version bytes. Without a purpose (older builds): bound to the user and this machine, or, where there is
// no machine id, to the user alone. With a purpose: the same two, and what the key is for.
constexpr std::uint8_t kMachineBound = 1;
[[maybe_unused]] constexpr std::uint8_t kUserBound = 2; // read as a version between the others
constexpr std::uint8_t kMachineBoundForPurpose = 3;
constexpr std::uint8_t kUserBoundForPurpose = 4;
constexpr std::size_t kMaxPurposeBytes = 0xFFFF;
constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kHeaderBytes = 2;
constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr char kKeyFileName[] = "master.key";

// Key material that wipes itself whatever way the scope is left.
struct SecretKey {
    std::array<unsigned char, kKeyBytes> bytes{};
    ~SecretKey() { sodium_memzero(bytes.data(), bytes.size()); }
};

void InitSodium()
{
    if (sodium_init() < 0)
        throw sys::Exception("Cannot initialise the cryptography library");
}

// libsecret and the GIO stack under it are opened only when a key is sealed or unsealed.
struct SecretApi {
    decltype(&::secret_password_lookup_sync) password_lookup_sync;
    decltype(&::secret_password_store_sync) password_store_sync;
    decltype(&::secret_password_free) password_free;
    decltype(&::secret_service_get_sync) service_get_sync;
    decltype(&::g_object_unref) object_unref;
    decltype(&::g_error_free) error_free;
    decltype(&::secret_collection_for_alias_sync) collection_for_alias_sync;
    decltype(&::secret_collection_get_locked) collection_get_locked;
    decltype(&::g_cancellable_new) cancellable_new;
    decltype(&::g_cancellable_cancel) cancellable_cancel;
};

const SecretApi& Secret()
{
    static const SecretApi api = [] {
        static SharedLibrary library(SharedLibrary::Known::Secret);
        SecretApi a{};
        library.Resolve(a.password_lookup_sync, "secret_password_lookup_sync");
        library.Resolve(a.password_store_sync, "secret_password_store_sync");
        library.Resolve(a.password_free, "secret_password_free");
        library.Resolve(a.service_get_sync, "secret_service_get_sync");
        library.Resolve(a.object_unref, "g_object_unref");
        library.Resolve(a.error_free, "g_error_free");
        library.Resolve(a.collection_for_alias_sync, "secret_collection_for_alias_sync");
        library.Resolve(a.collection_get_locked, "secret_collection_get_locked");
        library.Resolve(a.cancellable_new, "g_cancellable_new");
        library.Resolve(a.cancellable_cancel, "g_cancellable_cancel");
        return a;
    }();
    return api;
}

const SecretSchema* Schema()
{
    static const SecretSchema schema = {
        "org.snipwell.MasterKey",
        SECRET_SCHEMA_NONE,
        {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}

bool SessionBusConfigured()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return false;
    struct stat st {
    };
    return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Blanks and line breaks are skipped, so a value re-indented by hand in pref.xml still decodes.
bool DecodeBase64(const std::string& text, std::vector<unsigned char>& out)
{
    out.assign(text.size(), 0);
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    if (end != text.data() + text.size())
        return false;
    out.resize(length);
    return true;
}

std::string EncodeBase64(const unsigned char* data, std::size_t size)
{
    std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

// How long one call to the Secret Service may take. A keyring that waits on a prompt (a password for a new
// keyring, an unlock) would hold a command line forever and the window's event loop with it: past this,
// the call is cancelled (libsecret dismisses its prompt) and the key file serves for the rest of the run.
constexpr auto kSecretServiceWait = std::chrono::seconds(5);

// Set once the Secret Service kept us waiting: the key file serves for the rest of the run, so the
// user waits once at the most. And once it had no collection to store in without a prompt: a new
// master key goes to the key file for the rest of the run, the user never asked to make a keyring.
std::atomic<bool> secretServiceSetAside{false};
std::atomic<bool> noCollectionToStore{false};

// A GCancellable that cancels itself when the wait is over, unless the call returned first.
class Deadline
{
public:
    Deadline() : cancellable_(Secret().cancellable_new())
    {
        watcher_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!wake_.wait_for(lock, kSecretServiceWait, [this] { return finished_; })) {
                expired_ = true;
                Secret().cancellable_cancel(cancellable_);
            }
        });
    }
    ~Deadline()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        wake_.notify_one();
        watcher_.join();
        Secret().object_unref(cancellable_);
        if (expired_)
            secretServiceSetAside = true;
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    GCancellable* Get() const { return cancellable_; }

private:
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool finished_ = false;
    bool expired_ = false;
    std::thread watcher_;
};

// The Secret Service holds the master key as Base64 text under our own schema. `reason` says why no
// key came back (a locked collection whose unlock prompt was dismissed reads as no item at all).
bool SecretServiceKey(SecretKey& key, bool create, std::string* reason = nullptr)
{
    GError* error = nullptr;
    gchar* stored = nullptr;
    {
        const Deadline deadline;
        stored =
            Secret().password_lookup_sync(Schema(), deadline.Get(), &error, "purpose", "master-key", nullptr);
    }
    if (error) {
        if (reason)
            *reason =
                std::string("The Secret Service did not answer: ") + (error->message ? error->message : "");
        Secret().error_free(error);
        return false;
    }
    bool ok = false;
    if (stored) {
        std::vector<unsigned char> raw;
        ok = DecodeBase64(stored, raw) && raw.size() == kKeyBytes;
        if (ok)
            std::memcpy(key.bytes.data(), raw.data(), kKeyBytes);
        else if (reason)
            *reason = "The master key in the Secret Service is damaged";
        sodium_memzero(raw.data(), raw.size());
        Secret().password_free(stored);
        return ok;
    }
    if (!create) {
        if (reason)
            *reason = "The Secret Service holds no Snipwell master key, or its keyring is locked";
        return false;
    }
    // Stored only where that takes no prompt: in a default collection that exists and is unlocked.
    // Without one, libsecret would ask the user to make a keyring ("Choose password for new keyring").
    if (noCollectionToStore)
        return false;
    {
        const Deadline deadline;
        // libsecret 0.20 asserts on a null service here, so the service is asked for first.
        SecretService* service = Secret().service_get_sync(SECRET_SERVICE_NONE, deadline.Get(), &error);
        SecretCollection* collection =
            service ? Secret().collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                         SECRET_COLLECTION_NONE, deadline.Get(), &error)
                    : nullptr;
        if (service)
            Secret().object_unref(service);
        const bool usable = collection && !Secret().collection_get_locked(collection);
        if (collection)
            Secret().object_unref(collection);
        if (error) {
            Secret().error_free(error);
            error = nullptr;
        }
        if (!usable) {
            noCollectionToStore = true;
            return false;
        }
    }
    randombytes_buf(key.bytes.data(), kKeyBytes);
    std::string text = EncodeBase64(key.bytes.data(), kKeyBytes);
    {
        const Deadline deadline;
        ok = Secret().password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, "Snipwell master key",
                                          text.c_str(), deadline.Get(), &error, "purpose", "master-key",
                                          nullptr);
    }
    sodium_memzero(text.data(), text.size());
    if (error) {
        Secret().error_free(error);
        ok = false;
    }
    return ok;
}

std::string DefaultKeyDirectory()
{
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && *dataHome == '/')
        return std::string(dataHome) + "/snipwell";
    const char* home = std::getenv("HOME");
    std::string base;
    if (home && *home)
        base = home;
    else if (const passwd* pw = getpwuid(geteuid()))
        base = pw->pw_dir;
    if (base.empty())
        throw sys::Exception("Cannot find the home directory for the key file");
    return base + "/.local/share/snipwell";
}

void MakeDirectories(const std::string& dir)
{
    // Parents are ordinary directories; only our own directory is closed to others.
    for (std::size_t pos = dir.find('/', 1); pos != std::string::npos; pos = dir.find('/', pos + 1))
        ::mkdir(dir.substr(0, pos).c_str(), 0755);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw sys::Exception("Cannot create the key directory: " + std::string(std::strerror(errno)));
    struct stat st {
    };
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        throw sys::Exception("The key directory is not a directory of the current user");
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
        throw sys::Exception("Cannot restrict the key directory to the current user");
}

// False when there is no key file, or only the empty one an interrupted older build could leave: neither
// seals anything, and both are made anew.
bool ReadKeyFile(const std::string& path, SecretKey& key)
{
    // Non-blocking, so a FIFO planted in its place cannot hang the program.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return false;
        throw sys::Exception("Cannot open the key file: " + std::string(std::strerror(errno)));
    }
    struct stat st {
    };
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const bool safe = regular && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
    const bool empty = safe && st.st_size == 0;
    const bool sized = safe && st.st_size == static_cast<off_t>(kKeyBytes);
    ssize_t n = sized ? ::read(fd, key.bytes.data(), kKeyBytes) : -1;
    ::close(fd);
    if (!regular)
        throw sys::Exception("The key file " + path + " is not a regular file");
    if (!safe)
        throw sys::Exception("The key file is not private to the current user");
    if (empty)
        return false;
    if (!sized)
        throw sys::Exception("The key file " + path + " has the wrong size: " + std::to_string(st.st_size) +
                             " bytes instead of " + std::to_string(kKeyBytes));
    if (n != static_cast<ssize_t>(kKeyBytes))
        throw sys::Exception("The key file cannot be read");
    return true;
}

// The key file appears whole or not at all: written under a name of this process's own, then linked into
// place. A link never replaces a file, so of two first saves at once one wins, and the other reads the
// winner's key.
bool KeyFileKey(const std::string& dir, SecretKey& key, bool create)
{
    const std::string path = dir + "/" + kKeyFileName;
    if (!create)
        return ReadKeyFile(path, key);
    MakeDirectories(dir);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (ReadKeyFile(path, key))
            return true;
        // Only an empty file is in the way here (ReadKeyFile throws for anything else): a dead end left
        // by an older build, which sealed nothing with it.
        struct stat st {
        };
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
            ::unlink(path.c_str());

        RemoveStaleTemporaries(path);
        std::string temp;
        const int fd = CreateTemporaryBeside(path, 0600, temp);
        if (fd < 0)
            throw sys::Exception("Cannot create the key file: " + std::string(std::strerror(errno)));
        randombytes_buf(key.bytes.data(), kKeyBytes);
        int error = 0;
        if (::write(fd, key.bytes.data(), kKeyBytes) != static_cast<ssize_t>(kKeyBytes))
            error = errno ? errno : ENOSPC;
        else if (::fsync(fd) != 0)
            error = errno;
        if (::close(fd) != 0 && error == 0)
            error = errno;
        if (error == 0 && ::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST)
            error = errno;
        ::unlink(temp.c_str());
        if (error != 0) {
            sodium_memzero(key.bytes.data(), key.bytes.size());
            throw sys::Exception("Cannot write the key file: " + std::string(std::strerror(error)));
        }
        // Linked, or another copy of the program linked its own first: either way the file is whole now.
        if (ReadKeyFile(path, key))
            return true;
    }
    throw sys::Exception("Cannot create the key file " + path);
}

// Containers often have neither file: then there is no machine id, and sealing binds to the user alone.
std::optional<std::string> MachineId(const std::string& configured)
{
    std::vector<std::string> candidates;
    if (!configured.empty())
        candidates.push_back(configured);
    else
        candidates = {"/etc/machine-id", "/var/lib/dbus/machine-id"};
    for (const auto& path : candidates) {
        std::ifstream in(path);
        std::string id;
        if (in && std::getline(in, id)) {
            id = sys::Trim(id);
            if (!id.empty())
                return id;
        }
    }
    return std::nullopt;
}

// The sealing key is bound to this machine when it has an id; the raw machine id never leaves here.
void DeriveSealingKey(const SecretKey& master, const std::optional<std::string>& machineId, SecretKey& out)
{
    const std::string input =
        machineId ? "snipwell/apikey/v1\n" + *machineId : std::string("snipwell/apikey/user\n");
    crypto_generichash(out.bytes.data(), kKeyBytes, reinterpret_cast<const unsigned char*>(input.data()),
                       input.size(), master.bytes.data(), kKeyBytes);
}

} // namespace

DataProtection::DataProtection() : DataProtection(Config{}) {}

DataProtection::DataProtection(Config config) : config_(std::move(config)) {}

bool DataProtection::SecretServiceAvailable()
{
    if (!config_.useSecretService || !SessionBusConfigured() || secretServiceSetAside)
        return false;
    try {
        Secret();
    } catch (const sys::Exception&) {
        return false; // no libsecret on this machine: the key file serves
    }
    GError* error = nullptr;
    SecretService* service = nullptr;
    {
        const Deadline deadline;
        service = Secret().service_get_sync(SECRET_SERVICE_NONE, deadline.Get(), &error);
    }
    if (error)
        Secret().error_free(error);
    if (!service)
        return false;
    Secret().object_unref(service);
    return true;
}

std::string DataProtection::Seal(const std::string& secret, const std::string& purpose)
{
    if (purpose.size() > kMaxPurposeBytes)
        throw sys::Exception("The key's purpose is too long to seal");
    InitSodium();
    SecretKey master;
    KeySource source = KeySource::KeyFile;
    if (SecretServiceAvailable() && SecretServiceKey(master, true)) {
        source = KeySource::SecretService;
    } else {
        const std::string dir = config_.keyDirectory.empty() ? DefaultKeyDirectory() : config_.keyDirectory;
        KeyFileKey(dir, master, true);
    }
    SecretKey key;
    const std::optional<std::string> machineId = MachineId(config_.machineIdPath);
    DeriveSealingKey(master, machineId, key);

    const std::size_t header = kHeaderBytes + 2 + purpose.size();
    std::vector<unsigned char> blob(header + kNonceBytes + secret.size() + kTagBytes);
    blob[0] = machineId ? kMachineBoundForPurpose : kUserBoundForPurpose;
    blob[1] = static_cast<unsigned char>(source);
    blob[2] = static_cast<unsigned char>(purpose.size() >> 8);
    blob[3] = static_cast<unsigned char>(purpose.size() & 0xFF);
    std::memcpy(blob.data() + kHeaderBytes + 2, purpose.data(), purpose.size());
    randombytes_buf(blob.data() + header, kNonceBytes);
    unsigned long long cipherLength = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(blob.data() + header + kNonceBytes, &cipherLength,
                                               reinterpret_cast<const unsigned char*>(secret.data()),
                                               secret.size(), blob.data(), header, nullptr,
                                               blob.data() + header, key.bytes.data());
    lastSource_ = source;
    return EncodeBase64(blob.data(), blob.size());
}

std::optional<std::string> DataProtection::Unseal(const std::string& sealed, const std::string& purpose)
{
    Opened opened = Open(sealed, purpose);
    if (opened.status != Opened::Status::Opened)
        return std::nullopt;
    return std::move(opened.secret);
}

DataProtection::Opened DataProtection::Open(const std::string& text, const std::string& purpose)
{
    InitSodium();
    Opened result;
    std::vector<unsigned char> blob;
    if (!DecodeBase64(text, blob) || blob.size() < kHeaderBytes + kNonceBytes + kTagBytes ||
        blob[0] < kMachineBound || blob[0] > kUserBoundForPurpose ||
        (blob[1] != static_cast<unsigned char>(KeySource::SecretService) &&
         blob[1] != static_cast<unsigned char>(KeySource::KeyFile)))
        return result;
    const bool withPurpose = blob[0] == kMachineBoundForPurpose || blob[0] == kUserBoundForPurpose;
    std::size_t header = kHeaderBytes;
    if (withPurpose) {
        if (blob.size() < kHeaderBytes + 2)
            return result;
        header += 2 + ((std::size_t(blob[2]) << 8) | blob[3]);
        if (blob.size() < header + kNonceBytes + kTagBytes)
            return result;
    }
    const std::string sealedFor =
        withPurpose ? std::string(reinterpret_cast<const char*>(blob.data()) + kHeaderBytes + 2,
                                  header - kHeaderBytes - 2)
                    : purpose;

    // From here on the text is in our format: a key that cannot be had now leaves it sealed, not clear.
    auto unavailable = [&result](std::string reason) {
        result.status = Opened::Status::SourceUnavailable;
        result.reason = std::move(reason);
        return result;
    };
    SecretKey master;
    try {
        if (blob[1] == static_cast<unsigned char>(KeySource::SecretService)) {
            if (!SecretServiceAvailable())
                return unavailable("The Secret Service (the desktop's keyring) cannot be reached");
            std::string reason;
            if (!SecretServiceKey(master, false, &reason))
                return unavailable(reason);
        } else {
            const std::string dir =
                config_.keyDirectory.empty() ? DefaultKeyDirectory() : config_.keyDirectory;
            if (!KeyFileKey(dir, master, false))
                return unavailable("The key file " + dir + "/" + kKeyFileName + " is missing");
        }
    } catch (const sys::Exception& e) {
        return unavailable(e.what());
    }

    std::optional<std::string> machineId;
    if (blob[0] == kMachineBound || blob[0] == kMachineBoundForPurpose) {
        machineId = MachineId(config_.machineIdPath);
        if (!machineId)
            return unavailable("Cannot read the machine id");
    }
    SecretKey key;
    DeriveSealingKey(master, machineId, key);
    const std::size_t cipherLength = blob.size() - header - kNonceBytes;
    std::vector<unsigned char> plain(cipherLength - kTagBytes + 1);
    unsigned long long plainLength = 0;
    // With the key source at hand, a blob that does not open was sealed by another user, on another
    // machine, or changed since. It is still not a key in the clear: the caller keeps it as it is.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            plain.data(), &plainLength, nullptr, blob.data() + header + kNonceBytes, cipherLength,
            blob.data(), header, blob.data() + header, key.bytes.data()) != 0) {
        result.status = Opened::Status::DoesNotOpen;
        result.reason = "It was sealed by another user or on another machine, or it is damaged";
        return result;
    }
    result.status = sealedFor == purpose ? Opened::Status::Opened : Opened::Status::OtherPurpose;
    if (result.status == Opened::Status::OtherPurpose)
        result.sealedFor = sealedFor;
    result.secret.assign(reinterpret_cast<const char*>(plain.data()), plainLength);
    sodium_memzero(plain.data(), plain.size());
    return result;
}

} // namespace sys
