/*
 * Answers whether a path is a folder, a file or absent from two stores that last as long as the
 * object: folder listings, and what the system has said of single paths. A path question looks at
 * the kept answers first, then at the folder's listing through kindIn, and queries the system only
 * when both leave it open. Neither store is refreshed, so a later change on disk can go unseen.
 */
#include "discovery/folder_listings.h"

#include "platform/dir_walk.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/case_fold.h"
#include "support/path_text.h"

namespace corvane {

FolderListings::Listing& FolderListings::list(const std::string& folder) {
    if (const auto it = listings_.find(folder); it != listings_.end()) return it->second;
    // The entry is made before the walk, so a folder that yields nothing is kept too and not
    // walked again. References into an unordered_map survive later insertions, which lets callers
    // hold the result.
    Listing& listing = listings_[folder];
    platform::walkTree(
        folder, platform::WalkOrder::AsStored,
        [&](const platform::WalkEntry& e) {
            // An entry that is neither a folder nor a plain file is kept as Unknown, which sends a
            // question about it to the system.
            listing.kinds.emplace(std::string(e.Name), e.IsFolder ? Kind::Folder : e.IsRegular ? Kind::File : Kind::Unknown);
            return false;
        },
        platform::WalkFacts::OnRequest);
    // No entries can mean an empty folder, an unreadable one or none at all; one query settles the
    // last.
    if (listing.kinds.empty()) listing.folderMissing = !platform::isDir(folder);
    return listing;
}

FolderListings::Listing* FolderListings::listingOf(const std::string& folder) {
    if (const auto it = listings_.find(folder); it != listings_.end()) return &it->second;
    if (lookups_[folder]++ == 0) return nullptr;
    return &list(folder);
}

FolderListings::Kind FolderListings::kindIn(const std::string& folder, std::string_view name) {
    // These are not names of entries, so a listing's silence about them would prove nothing.
    if (name.empty() || name == "." || name == "..") return Kind::Unknown;
    const Listing* listing = listingOf(folder);
    if (!listing) return Kind::Unknown;
    if (listing->folderMissing) return Kind::Missing;
    if (const auto it = listing->kinds.find(name); it != listing->kinds.end()) return it->second;
    const bool namesExact = platform::kNativePathStyle == PathStyle::Posix;
    return namesExact && !listing->kinds.empty() ? Kind::Missing : Kind::Unknown;
}

bool FolderListings::ask(const std::string& path, bool folder) {
    const auto it = asked_.find(path);
    if (it != asked_.end()) {
        switch (it->second) {
            case Asked::Folder: return folder;
            case Asked::File: return !folder;
            case Asked::Missing: return false;
            case Asked::NotFolder:
                if (folder) return false;
                break;
            case Asked::NotFile:
                if (!folder) return false;
                break;
        }
    } else {
        const auto style = platform::kNativePathStyle;
        const Kind kind = kindIn(dirName(path, style), baseName(path, style));
        if (kind != Kind::Unknown) return kind == (folder ? Kind::Folder : Kind::File);
    }
    const bool yes = folder ? platform::isDir(path) : platform::isFile(path);
    // A no settles one half of the question, and a no on the other half settles the rest: isDir,
    // then isFile, both false, goes from NotFolder to Missing.
    const Asked learnt = yes ? (folder ? Asked::Folder : Asked::File)
                             : it == asked_.end() ? (folder ? Asked::NotFolder : Asked::NotFile)
                                                  : Asked::Missing;  // neither half
    if (it == asked_.end()) asked_.emplace(path, learnt);
    else it->second = learnt;
    return yes;
}

bool FolderListings::listsAsFile(const std::string& path) {
    const auto style = platform::kNativePathStyle;
    return !path.empty() && kindIn(dirName(path, style), baseName(path, style)) == Kind::File;
}

bool FolderListings::isDir(const std::string& path) { return ask(path, true); }

bool FolderListings::isFile(const std::string& path) { return ask(path, false); }

bool FolderListings::exists(const std::string& folder, std::string_view name, const std::string& path) {
    if (asked_.contains(path)) return isDir(path) || isFile(path);  // asks only a half not yet known
    if (const Kind kind = kindIn(folder, name); kind != Kind::Unknown) return kind != Kind::Missing;
    // One query tells which.
    const platform::PathKind found = platform::pathKind(path);
    const Asked kind = found == platform::PathKind::Missing  ? Asked::Missing
                       : found == platform::PathKind::Folder ? Asked::Folder
                                                             : Asked::File;
    asked_.emplace(path, kind);
    return kind != Asked::Missing;
}

std::optional<std::string> FolderListings::entryOfAnyCase(const std::string& folder, std::string_view name) {
    Listing& listing = list(folder);
    if (!listing.folded) {
        auto& folded = listing.folded.emplace();
        for (const auto& [entry, kind] : listing.kinds) {
            // "Readme" and "README" fold alike, and "README" is kept whichever comes first, as the
            // map gives no fixed order.
            auto [it, added] = folded.try_emplace(foldCase(entry), entry);
            if (!added && entry < it->second) it->second = entry;
        }
    }
    const auto it = listing.folded->find(foldCase(name));
    return it == listing.folded->end() ? std::nullopt : std::optional(it->second);
}

}  // namespace corvane
