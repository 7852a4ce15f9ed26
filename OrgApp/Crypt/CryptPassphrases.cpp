/*
 * Keeps one passphrase per file in the desktop keyring through libsecret's blocking calls. The
 * functions at the end turn a path and passphrase into UTF-8 and hand them to a `SecretStore`,
 * with the path as the account. The libsecret store holds no state and drops each error after
 * freeing it, so a failed call looks like an absent item or does nothing.
 */
#include "OrgApp/Crypt/CryptPassphrases.h"

#include <cstdlib>

#include <libsecret/secret.h>

#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

// The entry with a null name ends the attribute list; the value is static because callers get a
// pointer to it.
const SecretSchema* schema() {
    // Items made by other programs with the same attributes match as well.
    static const SecretSchema value = {"dulvo.quivane.crypt",
                                       SECRET_SCHEMA_DONT_MATCH_NAME,
                                       {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
    return &value;
}

class SecretServiceStore final : public SecretStore {
  public:
    bool available() override {
        // Without a session bus the library would try to start one.
        const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (!bus || !*bus) return false;
        GError* error = nullptr;
        // Reaching the service is the whole test: the reference is given back at once, and the
        // other methods don't depend on this call.
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        if (error) g_error_free(error);
        if (!service) return false;
        g_object_unref(service);
        return true;
    }
    void store(const std::string& service, const std::string& account, const std::string& label,
               const std::string& secret) override {
        // Storing replaces a matching item only in the default collection, so unlocked matches
        // elsewhere are cleared first and can't be found in place of the new one.
        clear(service, account);
        GError* error = nullptr;
        // The attribute names and values are variadic and must end with a null pointer, here and
        // in the calls below.
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                   nullptr, &error, "service", service.c_str(), "account", account.c_str(),
                                   nullptr);
        if (error) g_error_free(error); // the keyring's failures are never shown
    }
    void clear(const std::string& service, const std::string& account) override {
        GError* error = nullptr;
        secret_password_clear_sync(schema(), nullptr, &error, "service", service.c_str(), "account",
                                   account.c_str(), nullptr);
        if (error) g_error_free(error);
    }
    bool has(const std::string& service, const std::string& account) override {
        GError* error = nullptr;
        // Without the unlock and load flags the search raises no prompt and fetches no secret, but
        // still finds locked items.
        GList* found = secret_password_search_sync(schema(), SECRET_SEARCH_NONE, nullptr, &error, "service",
                                                   service.c_str(), "account", account.c_str(), nullptr);
        if (error) g_error_free(error);
        const bool any = found != nullptr;
        // An empty result is a null list, which this call accepts.
        g_list_free_full(found, g_object_unref);
        return any;
    }
    std::optional<std::string> lookup(const std::string& service, const std::string& account) override {
        GError* error = nullptr;
        gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", service.c_str(),
                                                    "account", account.c_str(), nullptr);
        if (error) g_error_free(error);
        // Null stands for no match as well as for a failure, and both become none.
        if (!secret) return std::nullopt;
        std::string out(secret);
        // libsecret's own string must go back through this function, which wipes it before
        // freeing.
        secret_password_free(secret);
        return out;
    }
};

std::string label(const std::u16string& path) {
    const std::size_t slash = path.find_last_of(u'/');
    // "/home/me/notes.org" is labelled by "notes.org"; a path without a slash is used whole.
    return "quivane: encrypted entries in " +
           utf16ToUtf8(slash == std::u16string::npos ? path : path.substr(slash + 1));
}

} // namespace

std::shared_ptr<SecretStore> secretService() {
    return std::make_shared<SecretServiceStore>();
}

namespace CryptPassphrases {

void store(SecretStore& store, const std::u16string& passphrase, const std::u16string& path) {
    // The path is the key exactly as spelled, so `forget`, `hasStored` and `stored` find the item
    // only when given the same spelling.
    store.store(service, utf16ToUtf8(path), label(path), utf16ToUtf8(passphrase));
}

void forget(SecretStore& store, const std::u16string& path) {
    store.clear(service, utf16ToUtf8(path));
}

bool hasStored(SecretStore& store, const std::u16string& path) {
    return store.has(service, utf16ToUtf8(path));
}

std::optional<std::u16string> stored(SecretStore& store, const std::u16string& path) {
    // Asking first means a file with nothing remembered never reaches the lookup, which may prompt
    // to unlock the keyring.
    if (!hasStored(store, path)) return std::nullopt;
    const std::optional<std::string> secret = store.lookup(service, utf16ToUtf8(path));
    // The item may still yield nothing, for example when the unlock prompt is dismissed.
    if (!secret) return std::nullopt;
    // Ill-formed bytes become U+FFFD.
    return utf8ToUtf16(*secret);
}

} // namespace CryptPassphrases
} // namespace quivane
