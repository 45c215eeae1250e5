#pragma once
// What the page sees of the installation's cloud account (never its secret).
#include <cstdint>
#include <string>

#include "support/record_schema.h"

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
inline constexpr auto kAccountViewFields = std::to_array<Field<AccountView>>({
    {"account_id", &AccountView::AccountID},
    {"avatar_url", &AccountView::AvatarURL},
    {"last_sync", &AccountView::LastSync},
    {"registered", &AccountView::Registered},
    {"sync_error", &AccountView::SyncError},
    {"username", &AccountView::Username},
    {"website_url", &AccountView::WebsiteURL},
});

inline Json toJson(const AccountView& a) { return recordToJson(a, kAccountViewFields); }

}  // namespace corvane
