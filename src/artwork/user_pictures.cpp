/*
 * Keeps a picture the user uploads, in two steps within one folder. storeUpload checks the bytes
 * and writes them under a random name with a prefix, returning the name without it; claimUpload
 * drops the prefix by a rename, which makes the upload an entry's picture. The prefix alone marks
 * a file as pending, so the clean-up of old uploads and the removal of claimed pictures never
 * touch each other's files.
 */
#include "artwork/user_pictures.h"

#include <array>
#include <filesystem>
#include <system_error>

#include "artwork/artwork_store.h"
#include "artwork/mime_sniff.h"
#include "platform/crypto.h"
#include "platform/dir_walk.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/clock.h"
#include "support/text.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUploadPrefix = "upload-";
constexpr std::int64_t kUploadLifetimeSeconds = 24 * 60 * 60;
constexpr std::size_t kNameDigits = 32;

std::string userFolder(const std::string& dataDir) {
    return platform::joinNative(platform::joinNative(dataDir, "artwork"), "user");
}

// "<32 hex digits>.<png|jpg|webp|gif>", nothing else: a name from the page is
// never a path.
bool isPictureName(std::string_view name) {
    // The first dot must stand right after the 32 digits, so a name still carrying the upload
    // prefix (dot at 39) is refused. Upper-case digits fail too, since hexLower makes none.
    const std::size_t dot = name.find('.');
    if (dot != kNameDigits) return false;
    for (char c : name.substr(0, dot))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    const std::string_view ext = name.substr(dot);
    return ext == ".png" || ext == ".jpg" || ext == ".webp" || ext == ".gif";
}

void removeOldUploads(const std::string& folder) {
    const std::int64_t now = unixSecondsNow();
    // Paths are gathered first and removed after the listing, so the folder does not change under
    // the walk.
    std::vector<std::string> old;
    platform::listNames(folder, [&](std::string_view name) {
        if (!name.starts_with(kUploadPrefix)) return;
        const std::string path = platform::joinNative(folder, name);
        if (auto t = platform::fileModTime(path); t && now - *t > kUploadLifetimeSeconds) old.push_back(path);
    });
    std::error_code ec;
    for (const std::string& path : old) fs::remove(platform::fsPath(path), ec);
}

}  // namespace

Result<std::string> storeUpload(const std::string& dataDir, std::string_view bytes) {
    if (bytes.size() > kPictureLimit) return fail(ErrorKind::BadInput, "The picture is larger than 16 MB.");
    const std::string ext = artworkExtension(sniffContentType(bytes));
    if (ext.empty()) return fail(ErrorKind::BadInput, "This file is not a JPEG, PNG, WebP or GIF picture.");
    if (bytes.size() < 1024) return fail(ErrorKind::BadInput, "The picture is too small to show.");
    const std::string folder = userFolder(dataDir);
    if (!platform::makeDirs(folder)) return fail("Could not create " + folder + ".");
    // The clean-up runs only here, so an unused upload past its day stays until another one is
    // stored.
    removeOldUploads(folder);
    // 16 random bytes make the 32 digits isPictureName expects.
    std::array<std::uint8_t, kNameDigits / 2> random{};
    if (auto made = platform::secureRandomBytes(random); !made) return std::unexpected(made.error());
    const std::string name = hexLower(random) + ext;
    const std::string path = platform::joinNative(folder, std::string(kUploadPrefix) + name);
    if (auto written = platform::writeFileAtomic(path, bytes, 0644); !written) return std::unexpected(written.error());
    return name;
}

Result<std::string> claimUpload(const std::string& dataDir, std::string_view upload) {
    if (!isPictureName(upload)) return fail(ErrorKind::BadInput, "The picture was not uploaded.");
    const std::string folder = userFolder(dataDir);
    const std::string from = platform::joinNative(folder, std::string(kUploadPrefix) + std::string(upload));
    const std::string to = platform::joinNative(folder, std::string(upload));
    std::error_code ec;
    // Each upload becomes one entry's picture: one used already is gone.
    if (!platform::isFile(from)) return fail(ErrorKind::BadInput, "The picture was not uploaded.");
    // Both names lie in one folder, so this only changes the name and no bytes are copied.
    fs::rename(platform::fsPath(from), platform::fsPath(to), ec);
    if (ec) return fail("Could not keep the picture: " + ec.message());
    return to;
}

void removeUserPicture(const std::string& dataDir, const std::string& path) {
    if (path.empty()) return;
    const fs::path p = platform::fsPath(path);
    // The parent is compared as written, with nothing resolved: a path that reaches the folder by
    // another spelling, for instance through an extra "..", is left alone.
    if (p.parent_path() != platform::fsPath(userFolder(dataDir))) return;
    if (!isPictureName(platform::pathText(p.filename()))) return;
    std::error_code ec;
    fs::remove(p, ec);
}

}  // namespace corvane
