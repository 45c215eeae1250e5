#pragma once
// Registering the installation with the cloud service, and the cloud side of
// a profile change.
#include <chrono>
#include <functional>
#include <stop_token>
#include <string>

#include "cloud/cloud_request.h"

namespace corvane {

// One registration attempt; the outcome lands in account.json (SyncError on a
// failure; id, profile, Registered and LastSync on success). Does nothing
// when cloud sync is off or unconfigured.
void syncAccountBootstrap(CloudContext& ctx);

// Up to four attempts, 2, 4 and 6 s apart, until the account is registered;
// an account registered on an earlier run is still sent once. The wait is
// cut short when the stop token fires.
using WaitFor = std::function<bool(std::chrono::milliseconds)>;  // false: stop waiting, give up
void bootstrapAccountOnStartup(CloudContext& ctx, const WaitFor& wait);

// The outcome of a profile change as the endpoint words it.
struct ProfileOutcome {
    enum class Kind { Saved, TransportFailed, Refused } kind = Kind::Saved;
    std::string message;  // the transport error's text
    long status = 0;      // the cloud's status when refused
};

// Bootstrap, then PATCH the profile; on a 2xx reply the account takes the
// reply's username (or the one sent) and avatar. The password is sent, never
// stored.
ProfileOutcome updateCloudProfile(CloudContext& ctx, const std::string& username, const std::string& password);

}  // namespace corvane
