// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sys
{

// Seals a secret so that only the same user on the same machine can open it again.
//
// A sealed text is Base64 (RFC 4648, padded) of: version byte, key-source byte, the purpose's length
// (two bytes, big-endian) and the purpose itself, a 24-byte nonce, then the XChaCha20-Poly1305
// ciphertext and tag; everything before the nonce is bound as associated data, so a blob opens only
// for the purpose it was sealed for (the service and server a key was entered for), and the purpose
// cannot be changed without breaking the tag. The key is derived from a per-user 32-byte master key
// through a keyed BLAKE2b hash of the machine id (version 3) or, on a machine that has no machine id,
// of a fixed label alone (version 4: bound to the user only). Versions 1 and 2 are the same without
// a purpose (header: the two bytes alone); they still open, for any purpose.
// The master key lives in the Secret Service when a session bus and a secret service answer, otherwise
// in a key file readable by the user alone, which appears whole or not at all. Unsealing always asks the
// source the blob names.
class DataProtection
{
public:
    enum class KeySource : std::uint8_t { SecretService = 1, KeyFile = 2 };

    struct Config {
        std::string machineIdPath; // empty: /etc/machine-id, then /var/lib/dbus/machine-id
        std::string keyDirectory;  // empty: $XDG_DATA_HOME/snipwell, or ~/.local/share/snipwell
        bool useSecretService = true;
    };

    DataProtection();
    explicit DataProtection(Config config);

    // Throws sys::Exception when no master key can be had or made. `purpose` is not secret.
    std::string Seal(const std::string& secret, const std::string& purpose = {});

    // What opening a text gave. Only a text that is not in our blob format is taken as a key in the
    // clear (NotSealedHere); a blob of ours is never that, whatever keeps it shut:
    // - SourceUnavailable: its key source cannot be used right now (no session bus, a locked or absent
    //   keyring item, a missing key file, no machine id);
    // - DoesNotOpen: the key source answered, and the blob does not open with it (sealed by another
    //   user or on another machine, or damaged);
    // - OtherPurpose: it opened, but was sealed for `sealedFor`, not for the purpose asked; `secret`
    //   holds it for a caller that the user has told to carry it over, and must not be used otherwise.
    struct Opened {
        enum class Status { Opened, NotSealedHere, SourceUnavailable, DoesNotOpen, OtherPurpose };
        Status status = Status::NotSealedHere;
        std::string secret;    // Opened, OtherPurpose
        std::string reason;    // why it is shut, in words the user can act on (never key material)
        std::string sealedFor; // OtherPurpose
    };
    Opened Open(const std::string& text, const std::string& purpose = {});

    // The secret, or nothing whenever Open did not open it for `purpose`.
    std::optional<std::string> Unseal(const std::string& sealed, const std::string& purpose = {});

    // Which source the last Seal used (for tests and diagnostics).
    KeySource LastSealSource() const { return lastSource_; }

    // Whether a session bus and a secret service answer right now.
    bool SecretServiceAvailable();

private:
    Config config_;
    KeySource lastSource_ = KeySource::KeyFile;
};

} // namespace sys
