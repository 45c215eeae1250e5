#pragma once
// Pictures the user gives for an entry (a banner, a logo): uploaded by the
// page first, checked as downloaded pictures are, and kept in the artwork
// folder's "user" folder as the user's own, which enrichment never replaces.
#include <string>
#include <string_view>

#include "support/error.h"

namespace corvane {

// Checks an uploaded picture by its bytes (a JPEG, PNG, WebP or GIF picture of
// 1,024 bytes to 16 MiB, the limits of downloaded ones) and keeps it as an
// upload not yet used; gives its name, which adding or editing an entry
// names to use it. Uploads never used are removed after a day.
Result<std::string> storeUpload(const std::string& dataDir, std::string_view bytes);

// Makes a named upload the user's own picture and gives its path. BadInput
// when the name is not one storeUpload gives or that upload is gone.
Result<std::string> claimUpload(const std::string& dataDir, std::string_view upload);

// Removes a picture only when it is one of the user's own (in the user folder).
void removeUserPicture(const std::string& dataDir, const std::string& path);

}  // namespace corvane
