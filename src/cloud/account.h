#pragma once
// The installation's cloud account: account.json in the per-user data folder,
// its repairs, and the view the page gets of it.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/account_view.h"
#include "platform/fs.h"

namespace corvane {

struct LocalAccount {
    std::string AccountID;
    std::string DeviceSecret;  // always the plain secret in memory
    std::string Username;
    std::string AvatarURL;
    bool Registered = false;
    std::int64_t LastSync = 0;
    std::string SyncError;

    bool operator==(const LocalAccount&) const = default;
};

// The fields of an account.json text, leniently: keys without regard to case,
// a wrong-typed or missing key left empty, anything but a JSON object gives an
// empty account. DeviceSecret holds the stored (sealed or older plain) form.
LocalAccount decodeAccountFile(std::string_view text);

// The file's text: keys in record order, two-space indent, the optional keys
// left out when empty; the secret as given (the caller seals it).
std::string encodeAccountFile(const LocalAccount& account);

// account.json and the account lock that guards it. Every reader and writer of
// the file goes through one store. The members below the lock are the
// store's own and only touched under it.
struct AccountStore {
    explicit AccountStore(std::string path) : path(std::move(path)) {}
    AccountStore(const AccountStore&) = delete;
    AccountStore& operator=(const AccountStore&) = delete;
    const std::string path;
    std::mutex lock;
    // The sealed form of the last secret sealed or opened, so that saving the
    // same secret again does not ask the keyring or the system each time.
    std::string sealedPlain;
    std::string sealedForm;
    // The account as last read or written, and the file's stamp then: a read
    // of an unchanged file (every status poll asks for the view) costs one
    // stat instead of a parse and an unsealing.
    std::optional<LocalAccount> known;
    std::optional<platform::FileStamp> knownStamp;
};

// <data folder>/account.json.
std::string accountPath(const std::string& dataDir);

// "CL-Acc-ID" and 15 random digits.
std::string newCorvaneAccountID();

// Whether the text is an account id this program accepts.
bool isCorvaneAccountID(std::string_view id);

// The account, read and repaired under the account lock: a malformed id or a
// secret shorter than 32 characters (or one that cannot be opened) is
// replaced; the file is written when anything was replaced or the secret was
// found in plain form.
LocalAccount ensureLocalAccount(AccountStore& store);

// Writes all seven fields, the secret sealed. A failed write is ignored: the
// next save tries again.
void saveLocalAccount(AccountStore& store, const LocalAccount& account);
void saveLocalAccountUnlocked(AccountStore& store, const LocalAccount& account);

// Re-reads the account under the lock, applies the change and saves it, so a
// save after a cloud exchange never undoes another task's save made during
// it. Returns the account as saved.
LocalAccount updateLocalAccount(AccountStore& store, const std::function<void(LocalAccount&)>& change);

// What the page sees; never the secret. websiteURL is the application
// configuration's website address.
AccountView accountView(AccountStore& store, const std::string& websiteURL);

// Two random tokens (48 lower-case hexadecimal characters each) joined; empty
// when the system's random source fails, since a secret of zeros would be no
// secret at all.
std::string newDeviceSecret();

}  // namespace corvane
