#include "platform/secret_store.h"

#include <libsecret/secret.h>

#include <string>

#include "platform/env.h"
#include "platform/fs.h"

namespace corvane::platform {
namespace {

constexpr std::string_view kKeyringPrefix = "keyring:";
constexpr std::string_view kFilePrefix = "file:";

const SecretSchema* deviceSecretSchema() {
    static const SecretSchema schema = {
        "com.corvanedevelopment.CorvaneLibrary.Secret",
        SECRET_SCHEMA_NONE,
        {{"slot", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// Only a bus that is already there counts: without an address GLib would try
// to start one through X11, which is no keyring the user set up.
bool sessionBusKnown() {
    if (!getEnv("DBUS_SESSION_BUS_ADDRESS").empty()) return true;
    const std::string runtimeDir = getEnv("XDG_RUNTIME_DIR");
    return !runtimeDir.empty() && fileStamp(runtimeDir + "/bus").has_value();
}

// A locked default collection would need a password prompt, and the
// launcher shows none: such a keyring counts as unreachable.
bool defaultCollectionOpen() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service) {
        if (error) g_error_free(error);
        return false;
    }
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    bool open = collection && !secret_collection_get_locked(collection);
    if (error) g_error_free(error);
    if (collection) g_object_unref(collection);
    g_object_unref(service);
    return open;
}

}  // namespace

Result<std::string> sealSecret(std::string_view secret, std::string_view slot) {
    if (sessionBusKnown() && defaultCollectionOpen()) {
        const std::string slotText(slot);
        const std::string secretText(secret);
        GError* error = nullptr;
        const gboolean stored =
            secret_password_store_sync(deviceSecretSchema(), SECRET_COLLECTION_DEFAULT, "Corvane Library device secret",
                                       secretText.c_str(), nullptr, &error, "slot", slotText.c_str(), nullptr);
        if (error) g_error_free(error);
        if (stored) return std::string(kKeyringPrefix) + slotText;
    }
    return std::string(kFilePrefix) + std::string(secret);
}

Result<std::string> openSealedSecret(std::string_view sealed) {
    if (sealed.starts_with(kFilePrefix)) return std::string(sealed.substr(kFilePrefix.size()));
    if (!sealed.starts_with(kKeyringPrefix)) return fail("The stored secret is not in a form this system can open.");
    if (!sessionBusKnown()) return fail(ErrorKind::Unavailable, "No keyring is reachable.");
    const std::string slot(sealed.substr(kKeyringPrefix.size()));
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(deviceSecretSchema(), nullptr, &error, "slot", slot.c_str(), nullptr);
    if (error) g_error_free(error);
    if (!found) return fail(ErrorKind::NotFound, "The keyring holds no such secret.");
    std::string plain(found);
    secret_password_free(found);
    return plain;
}

}  // namespace corvane::platform
