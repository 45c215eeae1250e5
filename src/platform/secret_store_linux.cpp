#include "platform/secret_store.h"

#include <libsecret/secret.h>

#include <string>

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/loaded_library.h"

namespace corvane::platform {
namespace {

constexpr std::string_view kKeyringPrefix = "keyring:";
constexpr std::string_view kFilePrefix = "file:";

// libsecret (and GLib with it) is loaded when a secret is first sealed or
// opened, not with the program: a dozen libraries that every start would
// load before main for a call that a start makes once, off the way to the
// page, or never.
struct SecretCalls {
    decltype(&secret_service_get_sync) service_get_sync;
    decltype(&secret_collection_for_alias_sync) collection_for_alias_sync;
    decltype(&secret_collection_get_locked) collection_get_locked;
    decltype(&secret_password_store_sync) password_store_sync;
    decltype(&secret_password_lookup_sync) password_lookup_sync;
    decltype(&secret_password_free) password_free;
    decltype(&g_error_free) error_free;
    decltype(&g_object_unref) object_unref;
};

const SecretCalls* loadSecretCalls() {
    LoadedLibrary lib("libsecret-1.so.0");
    static SecretCalls calls{};
    lib.bind(calls.service_get_sync, "secret_service_get_sync");
    lib.bind(calls.collection_for_alias_sync, "secret_collection_for_alias_sync");
    lib.bind(calls.collection_get_locked, "secret_collection_get_locked");
    lib.bind(calls.password_store_sync, "secret_password_store_sync");
    lib.bind(calls.password_lookup_sync, "secret_password_lookup_sync");
    lib.bind(calls.password_free, "secret_password_free");
    // GLib's and GObject's, found through libsecret's own dependencies.
    lib.bind(calls.error_free, "g_error_free");
    lib.bind(calls.object_unref, "g_object_unref");
    return lib.complete() ? &calls : nullptr;
}

// Nullptr when libsecret is not installed: no keyring can be reached then.
const SecretCalls* secretCalls() {
    static const SecretCalls* calls = loadSecretCalls();
    return calls;
}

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
bool defaultCollectionOpen(const SecretCalls& calls) {
    GError* error = nullptr;
    SecretService* service = calls.service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service) {
        if (error) calls.error_free(error);
        return false;
    }
    SecretCollection* collection =
        calls.collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    bool open = collection && !calls.collection_get_locked(collection);
    if (error) calls.error_free(error);
    if (collection) calls.object_unref(collection);
    calls.object_unref(service);
    return open;
}

}  // namespace

Result<std::string> sealSecret(std::string_view secret, std::string_view slot) {
    const SecretCalls* calls = sessionBusKnown() ? secretCalls() : nullptr;
    if (calls && defaultCollectionOpen(*calls)) {
        const std::string slotText(slot);
        const std::string secretText(secret);
        GError* error = nullptr;
        const gboolean stored =
            calls->password_store_sync(deviceSecretSchema(), SECRET_COLLECTION_DEFAULT, "Corvane Library device secret",
                                       secretText.c_str(), nullptr, &error, "slot", slotText.c_str(), nullptr);
        if (error) calls->error_free(error);
        if (stored) return std::string(kKeyringPrefix) + slotText;
    }
    return std::string(kFilePrefix) + std::string(secret);
}

Result<std::string> openSealedSecret(std::string_view sealed) {
    if (sealed.starts_with(kFilePrefix)) return std::string(sealed.substr(kFilePrefix.size()));
    if (!sealed.starts_with(kKeyringPrefix)) return fail("The stored secret is not in a form this system can open.");
    const SecretCalls* calls = sessionBusKnown() ? secretCalls() : nullptr;
    if (!calls) return fail(ErrorKind::Unavailable, "No keyring is reachable.");
    const std::string slot(sealed.substr(kKeyringPrefix.size()));
    GError* error = nullptr;
    gchar* found = calls->password_lookup_sync(deviceSecretSchema(), nullptr, &error, "slot", slot.c_str(), nullptr);
    if (error) calls->error_free(error);
    if (!found) return fail(ErrorKind::NotFound, "The keyring holds no such secret.");
    std::string plain(found);
    calls->password_free(found);
    return plain;
}

}  // namespace corvane::platform
