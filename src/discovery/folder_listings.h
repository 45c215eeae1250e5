#pragma once
// Existence questions about many paths in a few folders, answered from one
// listing of each folder instead of one query per path: the launchers' files
// name thousands of titles whose folders sit side by side.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace corvane {

// Keeps what it has read for its own life: make one per source and scan,
// used by one thread. A folder is listed on its second lookup (a single
// lookup costs less than a listing); its first, and every answer a listing
// cannot give for certain, is asked of the system: a link (what it points to
// takes a query), a name missing from a folder that exists but listed nothing
// (it may not be readable) or from any folder where file names ignore case
// (Windows). What the system answered of a path is kept too, so a path asked
// again (a source resolves a path, then asks whether it is a file) is neither
// asked twice nor a reason to list its folder.
class FolderListings {
public:
    // platform::isDir and platform::isFile of the path.
    bool isDir(const std::string& path);
    bool isFile(const std::string& path);
    // Whether `name` exists in `folder` as either (path: the two joined).
    bool exists(const std::string& folder, std::string_view name, const std::string& path);
    // True when a listing names the path as a plain file; false when none
    // does or none can tell, without asking the system for the path itself.
    // For questions about a folder that may gain files while this object
    // lives (a cache being filled): a yes from a listing stays true enough,
    // and a no is for the caller to ask the system.
    bool listsAsFile(const std::string& path);
    // The entry of the folder whose name differs from `name` in case alone,
    // the first in byte order when there are several; nothing when the folder
    // has none or cannot be listed.
    std::optional<std::string> entryOfAnyCase(const std::string& folder, std::string_view name);

private:
    enum class Kind { Folder, File, Missing, Unknown };
    // What the system has said of a path: all of it, or one half (not a
    // folder: a file or missing; not a file: a folder or missing).
    enum class Asked { Folder, File, Missing, NotFolder, NotFile };
    // Lookups by a name's view, without a string made for each.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    struct Listing {
        std::unordered_map<std::string, Kind, NameHash, std::equal_to<>> kinds;
        bool folderMissing = false;  // nothing is below a folder that is not there
        // Folded name -> the first name in byte order that folds to it; made
        // on the first lookup without regard to case.
        std::optional<std::unordered_map<std::string, std::string>> folded;
    };

    Listing& list(const std::string& folder);
    // The listing once the folder has been looked into before; null the
    // first time.
    Listing* listingOf(const std::string& folder);
    Kind kindIn(const std::string& folder, std::string_view name);
    // Whether the path is a folder (else: a file), from an earlier answer,
    // the folder's listing, or the system (whose answer is kept).
    bool ask(const std::string& path, bool folder);

    std::unordered_map<std::string, std::size_t> lookups_;
    std::unordered_map<std::string, Listing> listings_;
    std::unordered_map<std::string, Asked> asked_;
};

}  // namespace corvane
