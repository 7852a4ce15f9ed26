#pragma once

// Passphrases of encrypted entries remembered per file in the desktop's
// keyring (the Secret Service), never in a file or a setting. Items carry
// the attributes "service" and "account" (the file's path) and a label that
// names the file.

#include <memory>
#include <optional>
#include <string>

namespace quivane {

// A per-user store of secrets keyed by (service, account).
class SecretStore {
  public:
    virtual ~SecretStore() = default;
    // Whether there is a store at all; without one nothing is remembered.
    virtual bool available() = 0;
    virtual void store(const std::string& service, const std::string& account, const std::string& label,
                       const std::string& secret) = 0;
    virtual void clear(const std::string& service, const std::string& account) = 0;
    // Whether an item is there, without unlocking anything or asking.
    virtual bool has(const std::string& service, const std::string& account) = 0;
    // The secret; a locked keyring asks for its own password first.
    virtual std::optional<std::string> lookup(const std::string& service, const std::string& account) = 0;
};

// The Secret Service over D-Bus (gnome-keyring, KWallet and the like).
std::shared_ptr<SecretStore> secretService();

namespace CryptPassphrases {

inline constexpr const char* service = "dulvo.quivane.crypt";

// Replaces whatever is remembered for the file.
void store(SecretStore& store, const std::u16string& passphrase, const std::u16string& path);
void forget(SecretStore& store, const std::u16string& path);
bool hasStored(SecretStore& store, const std::u16string& path);
// Run away from the main thread: it may wait for the keyring's prompt.
std::optional<std::u16string> stored(SecretStore& store, const std::u16string& path);

} // namespace CryptPassphrases
} // namespace quivane
