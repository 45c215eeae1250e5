#include "discovery/folder_listings.h"

#include "platform/dir_walk.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/case_fold.h"
#include "support/path_text.h"

namespace corvane {

FolderListings::Listing& FolderListings::list(const std::string& folder) {
    if (const auto it = listings_.find(folder); it != listings_.end()) return it->second;
    Listing& listing = listings_[folder];
    platform::walkTree(
        folder, platform::WalkOrder::AsStored,
        [&](const platform::WalkEntry& e) {
            listing.kinds.emplace(std::string(e.Name), e.IsFolder ? Kind::Folder : e.IsRegular ? Kind::File : Kind::Unknown);
            return false;
        },
        platform::WalkFacts::OnRequest);
    if (listing.kinds.empty()) listing.folderMissing = !platform::isDir(folder);
    return listing;
}

FolderListings::Listing* FolderListings::listingOf(const std::string& folder) {
    if (const auto it = listings_.find(folder); it != listings_.end()) return &it->second;
    if (lookups_[folder]++ == 0) return nullptr;
    return &list(folder);
}

FolderListings::Kind FolderListings::kindIn(const std::string& folder, std::string_view name) {
    if (name.empty() || name == "." || name == "..") return Kind::Unknown;
    const Listing* listing = listingOf(folder);
    if (!listing) return Kind::Unknown;
    if (listing->folderMissing) return Kind::Missing;
    if (const auto it = listing->kinds.find(std::string(name)); it != listing->kinds.end()) return it->second;
    const bool namesExact = platform::kNativePathStyle == PathStyle::Posix;
    return namesExact && !listing->kinds.empty() ? Kind::Missing : Kind::Unknown;
}

bool FolderListings::isDir(const std::string& path) {
    const auto style = platform::kNativePathStyle;
    const Kind kind = kindIn(dirName(path, style), baseName(path, style));
    return kind == Kind::Unknown ? platform::isDir(path) : kind == Kind::Folder;
}

bool FolderListings::isFile(const std::string& path) {
    const auto style = platform::kNativePathStyle;
    const Kind kind = kindIn(dirName(path, style), baseName(path, style));
    return kind == Kind::Unknown ? platform::isFile(path) : kind == Kind::File;
}

bool FolderListings::exists(const std::string& folder, std::string_view name, const std::string& path) {
    const Kind kind = kindIn(folder, name);
    return kind == Kind::Unknown ? platform::isDir(path) || platform::isFile(path) : kind != Kind::Missing;
}

std::optional<std::string> FolderListings::entryOfAnyCase(const std::string& folder, std::string_view name) {
    Listing& listing = list(folder);
    if (!listing.folded) {
        auto& folded = listing.folded.emplace();
        for (const auto& [entry, kind] : listing.kinds) {
            auto [it, added] = folded.try_emplace(foldCase(entry), entry);
            if (!added && entry < it->second) it->second = entry;
        }
    }
    const auto it = listing.folded->find(foldCase(name));
    return it == listing.folded->end() ? std::nullopt : std::optional(it->second);
}

}  // namespace corvane
