/*
 * Gives the starting places for a browse and lists one folder at a time. browseFolder resolves the
 * path, checks that it can be read, then keeps the subfolders and programs that pass canListFolder
 * and isRunnableProgram, which each platform supplies, and sorts them last.
 */
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <tuple>

#include "platform/browse.h"
#include "platform/drives.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "support/case_fold.h"

namespace corvane::platform {
namespace fs = std::filesystem;

std::vector<BrowseEntry> browseRoots() {
    std::vector<BrowseEntry> roots;
    if (const std::string home = userFolders().home; !home.empty() && isDir(home))
        roots.push_back({"Home", home, true});
    for (const std::string& drive : fixedDrives()) roots.push_back({drive, drive, true});
    return roots;
}

Result<BrowseListing> browseFolder(std::string_view path, std::size_t limit) {
    const fs::path asked = fsPath(path);
    if (path.empty() || !asked.is_absolute()) return fail(ErrorKind::BadInput, "Choose a folder by its full path.");
    std::error_code ec;
    // canonical fails for a path that does not exist, so a missing folder and a plain file both
    // end as NotFound.
    const fs::path folder = fs::canonical(asked, ec);
    if (ec || !fs::is_directory(folder, ec)) return fail(ErrorKind::NotFound, "This folder does not exist.");
    if (!canListFolder(pathText(folder))) return fail(ErrorKind::Forbidden, "This folder cannot be read.");

    BrowseListing listing;
    listing.Path = pathText(folder);
    // A root such as "/" has no relative part, so its Parent stays empty.
    if (folder.has_relative_path()) listing.Parent = pathText(folder.parent_path());
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) return fail(ErrorKind::Forbidden, "This folder cannot be read.");
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& entry = *it;
        // Errors of a single entry are kept apart from ec, so one that cannot be examined is
        // skipped and the walk goes on.
        std::error_code sec;
        fs::path target = entry.path();
        if (entry.is_symlink(sec)) {
            target = fs::canonical(entry.path(), sec);
            if (sec) continue;  // a dangling link
        }
        const fs::file_status status = fs::status(target, sec);
        if (sec) continue;
        const std::string where = pathText(target);
        // The name is the link's own, while the path is its target's: a link "play" to
        // "/opt/game/run" is shown as "play" and opens the latter.
        BrowseEntry e{pathText(entry.path().filename()), where, fs::is_directory(status)};
        if (e.IsFolder ? !canListFolder(where) : !isRunnableProgram(where)) continue;
        // Tested only once another entry has qualified: with a limit of 2, two fitting entries
        // leave Truncated false and a third sets it. The cut follows the directory's order, since
        // sorting comes later.
        if (listing.Entries.size() == limit) {
            listing.Truncated = true;
            break;
        }
        listing.Entries.push_back(std::move(e));
    }
    // Folders first; names as a person reads them, hidden ones last.
    auto order = [](const BrowseEntry& e) {
        // false sorts before true, so folders lead and dotted names close each group. The plain
        // name comes last to settle names that differ only in case.
        return std::tuple(!e.IsFolder, e.Name.starts_with('.'), foldCase(e.Name), e.Name);
    };
    std::sort(listing.Entries.begin(), listing.Entries.end(),
              [&](const BrowseEntry& a, const BrowseEntry& b) { return order(a) < order(b); });
    return listing;
}

}  // namespace corvane::platform
