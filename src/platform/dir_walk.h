#pragma once
// A fast depth-first walk of a folder tree that gives every entry's size
// without a separate query per entry where the system allows it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace corvane::platform {

struct WalkEntry {
    std::string_view Path;  // the root joined with the entry's relative path, native separators
    std::string_view Name;
    int Depth = 0;             // 0 for the root's own entries
    bool IsFolder = false;     // links to folders (and junctions) are not folders: the walk never follows them
    bool IsRegular = false;    // a plain file (not a folder, link, device or pipe)
    // These two only when FactsKnown; entryFacts gives them otherwise.
    bool IsExecutable = false; // a plain file with an execute permission bit; never on Windows
    std::uint64_t Size = 0;    // a non-folder's own size in bytes (a link's, not its target's)
    bool FactsKnown = true;
    int FolderHandle = -1;     // the open folder that lists the entry, where the system has one; -1 otherwise
};

enum class WalkOrder {
    AsStored,  // the order the file system lists a folder in: the fastest
    ByName,    // byte order of the UTF-8 names, each folder's entries sorted
};

enum class WalkFacts {
    // Every entry comes with its size and execute bit: what sizes of whole
    // trees need.
    Always,
    // Entries come with name and kind only where the listing alone tells them
    // (Linux: one query per entry fewer); the visitor asks entryFacts for the
    // few entries whose size or execute bit it needs.
    OnRequest,
};

struct EntryFacts {
    bool IsRegular = false;
    bool IsExecutable = false;
    std::uint64_t Size = 0;
};

// Listings shared between the walks of one task (a library scan, whose
// sources walk the same game folders one after the other): while a
// ListingScope lives on a thread, the folder listings that walks on that
// thread make with WalkListings::Keep are kept, and walks with
// WalkListings::Reuse take a kept folder's entries instead of listing it
// again. What a walk gets is then the folder as it was when first listed in
// the scope; the scope ends when the task does. Without a scope (and on
// Windows, where walks list every folder themselves) both are Own.
enum class WalkListings {
    Own,    // lists every folder itself and keeps nothing
    Keep,   // keeps its listings for the scope's later walks
    Reuse,  // takes listings kept in the scope, lists the others itself
};

class ListingScope {
public:
    ListingScope();
    ~ListingScope();
    ListingScope(const ListingScope&) = delete;
    ListingScope& operator=(const ListingScope&) = delete;

private:
    bool owner_ = false;  // an inner scope leaves the outer one's listings in place
};

// Visits the entries below root depth first: a folder's entries one after the
// other, and a folder's own entries right after it when the visitor answers
// true for it (its answer is ignored for other entries). The root itself is not
// visited; a root that is not a readable folder gives no entries, and entries
// that cannot be read are passed over.
// Listings kept and reused (WalkListings) are those of WalkFacts::OnRequest
// walks only.
void walkTree(std::string_view root, WalkOrder order, const std::function<bool(const WalkEntry&)>& visit,
              WalkFacts facts = WalkFacts::Always, WalkListings listings = WalkListings::Own);

// The size and execute bit of an entry while the walk visits it: the entry's
// own fields when the walk knows them already, one query otherwise. Nullopt
// when the entry has gone since it was listed.
std::optional<EntryFacts> entryFacts(const WalkEntry& entry);

// Calls each with the name of every entry directly inside folder ("." and ".."
// left out), in the order the file system lists them, without a query per
// entry: for callers that only need to know which names are there. False when
// the folder cannot be listed (missing, not a folder, no permission); a
// folder that fails part way gives the names read so far and true. With
// WalkListings::Reuse a listing a walk kept in the thread's ListingScope gives
// the names instead, where there is one.
bool listNames(std::string_view folder, const std::function<void(std::string_view)>& each,
               WalkListings listings = WalkListings::Own);

// A program this system runs directly although its name need not say so: on
// Linux a plain file with an execute bit that starts with the ELF signature.
// Always false on Windows, where programs are known by the ".exe" name.
bool isNativeExecutable(std::string_view path);

}  // namespace corvane::platform
