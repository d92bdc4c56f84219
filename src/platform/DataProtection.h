#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform
{

// Seals a secret so that only the same user on the same machine can open it again.
//
// A sealed text is Base64 (RFC 4648, padded) of: version byte, key-source byte, 24-byte nonce,
// XChaCha20-Poly1305 ciphertext and tag; the two header bytes are bound as associated data. The key is
// derived from a per-user 32-byte master key through a keyed BLAKE2b hash of the machine id (version 1)
// or, on a machine that has no machine id, of a fixed label alone (version 2: bound to the user only).
// The master key lives in the Secret Service when a session bus and a secret service answer, otherwise
// in a key file readable by the user alone. Unsealing always asks the source the blob names.
class TDataProtection
{
public:
    enum class KeySource : std::uint8_t { SecretService = 1, KeyFile = 2 };

    struct Config {
        std::string machineIdPath; // empty: /etc/machine-id, then /var/lib/dbus/machine-id
        std::string keyDirectory;  // empty: $XDG_DATA_HOME/snipwell, or ~/.local/share/snipwell
        bool useSecretService = true;
    };

    TDataProtection();
    explicit TDataProtection(Config config);

    // Throws toolkit::Exception when no master key can be had or made.
    std::string Seal(const std::string& secret);

    // What opening a text gave. A text in our blob format whose key source cannot be used right now
    // (no session bus, a locked or absent keyring item, a missing key file, no machine id) is not the
    // same as a text we did not seal: the first must be kept as it is, only the second is taken as clear.
    struct Opened {
        enum class Status { Opened, NotSealedHere, SourceUnavailable };
        Status status = Status::NotSealedHere;
        std::string secret; // Opened
        std::string reason; // SourceUnavailable: why, in words the user can act on (never key material)
    };
    Opened Open(const std::string& text);

    // The secret, or nothing whenever Open did not open it.
    std::optional<std::string> Unseal(const std::string& sealed);

    // Which source the last Seal used (for tests and diagnostics).
    KeySource LastSealSource() const { return lastSource_; }

    // Whether a session bus and a secret service answer right now.
    bool SecretServiceAvailable();

private:
    Config config_;
    KeySource lastSource_ = KeySource::KeyFile;
};

} // namespace platform
