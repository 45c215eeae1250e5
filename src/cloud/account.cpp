/*
 * Loads, repairs and saves the local account, keeping the device secret plain in memory and sealed
 * on disk. Reads go through readUnlocked, which answers from the store's copy while the file's
 * stamp is unchanged and otherwise decodes the file, opens the secret and replaces an unusable id
 * or secret. Writes go through saveLocalAccountUnlocked, which seals the secret and refreshes that
 * copy. Both expect the store's lock to be held already; ensureLocalAccount, saveLocalAccount and
 * updateLocalAccount take it themselves.
 */
#include "cloud/account.h"

#include <array>

#include "platform/crypto.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "platform/secret_store.h"
#include "support/json_fields.h"
#include "support/text.h"

namespace corvane {
namespace {

constexpr std::string_view kAccountPrefix = "CL-Acc-ID";
constexpr std::uint64_t kIdRange = 1'000'000'000'000'000;  // 10^15
constexpr std::size_t kMinSecretLength = 32;

bool isHexDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

// The slot of this file's secret in a keyring: the same for every save of
// one file, different for two data folders.
std::string secretSlot(const std::string& path) {
    const auto digest = platform::sha256(path);
    return hexLower(std::span<const std::uint8_t>(digest.data(), 16));
}

std::string sealFor(AccountStore& store, const std::string& plain) {
    // The empty check matters: in a fresh store both cached strings are empty, and an empty secret
    // would match them.
    if (!plain.empty() && plain == store.sealedPlain) return store.sealedForm;
    auto sealed = platform::sealSecret(plain, secretSlot(store.path));
    // Never fall back to writing the plain secret where a sealed one belongs;
    // without a sealed form the file keeps an empty secret and the next start
    // makes a new one.
    if (!sealed) return "";
    store.sealedPlain = plain;
    store.sealedForm = *sealed;
    return *sealed;
}

struct OpenedSecret {
    std::string plain;
    bool wasPlain = false;
};

OpenedSecret openStored(AccountStore& store, const std::string& stored) {
    if (stored.empty()) return {};
    // A text of hexadecimal digits only is taken for an older, unsealed secret, so a sealed form
    // must contain some other character. wasPlain makes the caller save it again, sealed.
    if (isHexDigits(stored)) return {stored, true};
    if (stored == store.sealedForm && !store.sealedPlain.empty()) return {store.sealedPlain, false};
    auto plain = platform::openSealedSecret(stored);
    // An empty result is shorter than kMinSecretLength, so readUnlocked replaces the secret.
    if (!plain) return {};
    store.sealedPlain = *plain;
    store.sealedForm = stored;
    return {std::move(*plain), false};
}

// A token of the session's form: 24 random bytes as 48 hexadecimal characters.
std::optional<std::string> randomHexToken() {
    std::array<std::uint8_t, 24> bytes{};
    if (!platform::secureRandomBytes(bytes)) return std::nullopt;
    return hexLower(bytes);
}

LocalAccount readUnlocked(AccountStore& store, bool& needsSave) {
    // Taken before the file is read: if the file changes in between, the remembered stamp is the
    // older one and the next call reads again.
    const auto stamp = platform::fileStamp(store.path);
    // Testing stamp itself keeps two missing stamps from counting as equal.
    if (store.known && stamp && stamp == store.knownStamp) {
        needsSave = false;
        return *store.known;
    }
    LocalAccount account;
    if (auto text = platform::readFilePrefix(store.path, 1 << 20)) account = decodeAccountFile(*text);
    const OpenedSecret secret = openStored(store, account.DeviceSecret);
    account.DeviceSecret = secret.plain;
    needsSave = secret.wasPlain;
    if (!isCorvaneAccountID(account.AccountID)) {
        account.AccountID = newCorvaneAccountID();
        needsSave = true;
    }
    if (account.DeviceSecret.size() < kMinSecretLength) {
        account.DeviceSecret = newDeviceSecret();
        needsSave = true;
    }
    // An account that still needs saving is not remembered here; saveLocalAccountUnlocked does
    // that after the write.
    if (!needsSave) {
        store.known = account;
        store.knownStamp = stamp;
    }
    return account;
}

}  // namespace

LocalAccount decodeAccountFile(std::string_view text) {
    LocalAccount account;
    auto value = parseJSONDocument(text);
    if (!value) return account;
    // These keys must stay the same as those encodeAccountFile writes, or a field is lost on the
    // next load.
    const JsonField fields[] = {
        {"account_id", &account.AccountID}, {"device_secret", &account.DeviceSecret},
        {"username", &account.Username},    {"avatar_url", &account.AvatarURL},
        {"registered", &account.Registered}, {"last_sync", &account.LastSync},
        {"sync_error", &account.SyncError},
    };
    decodeFields(*value, fields);
    return account;
}

std::string encodeAccountFile(const LocalAccount& a) {
    Json j = Json::object();
    j["account_id"] = a.AccountID;
    j["device_secret"] = a.DeviceSecret;
    if (!a.Username.empty()) j["username"] = a.Username;
    if (!a.AvatarURL.empty()) j["avatar_url"] = a.AvatarURL;
    j["registered"] = a.Registered;
    if (a.LastSync != 0) j["last_sync"] = a.LastSync;
    if (!a.SyncError.empty()) j["sync_error"] = a.SyncError;
    return indentedJSON(j);
}

std::string accountPath(const std::string& dataDir) { return platform::joinNative(dataDir, "account.json"); }

std::string newCorvaneAccountID() {
    std::uint64_t n = 0;
    std::array<std::uint8_t, 8> bytes{};
    bool drawn = false;
    // Rejection sampling keeps the draw uniform over 0..10^15-1.
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % kIdRange;
    for (int attempt = 0; attempt < 16 && !drawn; ++attempt) {
        if (!platform::secureRandomBytes(bytes)) break;
        std::uint64_t v = 0;
        for (auto b : bytes) v = (v << 8) | b;
        if (v < limit) {
            n = v % kIdRange;
            drawn = true;
        }
    }
    if (!drawn) {
        // The first eight characters of a fresh token, read as a big-endian number.
        const std::string token = randomHexToken().value_or(std::string(48, '0'));
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v = (v << 8) | static_cast<unsigned char>(token[i]);
        n = v % kIdRange;
    }
    // Room for 15 digits and the closing zero; n is below 10^15, so it fits.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%015llu", static_cast<unsigned long long>(n));
    return std::string(kAccountPrefix) + digits;
}

// Looks at the nine-character prefix and nothing after it.
bool isCorvaneAccountID(std::string_view id) { return id.size() >= 9 && id.starts_with(kAccountPrefix); }

LocalAccount ensureLocalAccount(AccountStore& store) {
    std::lock_guard lock(store.lock);
    bool needsSave = false;
    LocalAccount account = readUnlocked(store, needsSave);
    if (needsSave) saveLocalAccountUnlocked(store, account);
    return account;
}

void saveLocalAccountUnlocked(AccountStore& store, const LocalAccount& account) {
    LocalAccount stored = account;
    // Only the copy is sealed; account keeps the plain secret, which is what goes into known.
    stored.DeviceSecret = sealFor(store, account.DeviceSecret);
    if (platform::writeDataFile(store.path, encodeAccountFile(stored))) {
        // A secret that could not be sealed was stored empty; this run keeps
        // using the one in memory, and the next start makes a new one.
        store.known = account;
        store.knownStamp = platform::fileStamp(store.path);
    } else {
        // File and memory may now differ, so the next read goes to the file.
        store.known.reset();
    }
}

void saveLocalAccount(AccountStore& store, const LocalAccount& account) {
    std::lock_guard lock(store.lock);
    saveLocalAccountUnlocked(store, account);
}

// The change runs while the lock is held, so it must not call ensureLocalAccount, saveLocalAccount
// or anything else that takes the lock: one thread cannot lock a std::mutex twice.
LocalAccount updateLocalAccount(AccountStore& store, const std::function<void(LocalAccount&)>& change) {
    std::lock_guard lock(store.lock);
    bool needsSave = false;
    LocalAccount account = readUnlocked(store, needsSave);
    const LocalAccount before = account;
    change(account);
    // needsSave counts too: a repair made while reading has to be written even if the change
    // altered nothing.
    if (needsSave || account != before) saveLocalAccountUnlocked(store, account);
    return account;
}

std::string newDeviceSecret() {
    auto first = randomHexToken();
    auto second = randomHexToken();
    // Gives all 96 characters or none, never half a secret.
    if (!first || !second) return "";
    return *first + *second;
}

AccountView accountView(AccountStore& store, const std::string& websiteURL) {
    // Asking for the view can write the file, since a first call creates the account.
    const LocalAccount a = ensureLocalAccount(store);
    return AccountView{.AccountID = a.AccountID,
                       .Username = a.Username,
                       .AvatarURL = a.AvatarURL,
                       .Registered = a.Registered,
                       .LastSync = a.LastSync,
                       .SyncError = a.SyncError,
                       .WebsiteURL = websiteURL};
}

}  // namespace corvane
