#pragma once
// What the page sees of the installation's cloud account (never its secret).
#include <cstdint>
#include <string>

#include "support/json_text.h"

namespace corvane {

struct AccountView {
    std::string AccountID;
    std::string Username;
    std::string AvatarURL;
    bool Registered = false;
    std::int64_t LastSync = 0;
    std::string SyncError;
    std::string WebsiteURL;
};

// Keys in alphabetical order, every one always present.
inline Json toJson(const AccountView& a) {
    Json j = Json::object();
    j["account_id"] = a.AccountID;
    j["avatar_url"] = a.AvatarURL;
    j["last_sync"] = a.LastSync;
    j["registered"] = a.Registered;
    j["sync_error"] = a.SyncError;
    j["username"] = a.Username;
    j["website_url"] = a.WebsiteURL;
    return j;
}

}  // namespace corvane
