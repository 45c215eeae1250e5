#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dir_walk.h"
#include "platform/win_text.h"

namespace corvane::platform {
namespace {

struct Listed {
    std::wstring WideName;
    std::string Name;
    bool IsFolder = false;
    bool IsRegular = false;
    std::uint64_t Size = 0;
};

bool endsWithSeparator(std::wstring_view path) { return !path.empty() && (path.back() == L'\\' || path.back() == L'/'); }

// FindExInfoBasic skips the short 8.3 names and LARGE_FETCH asks for big
// batches; the listing carries every file's size, so no entry needs a query
// of its own.
bool listFolder(const std::wstring& path, std::vector<Listed>& out) {
    std::wstring pattern = path;
    if (!endsWithSeparator(pattern)) pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) return false;
    do {
        const std::wstring_view name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        Listed item{std::wstring(name), detail::narrow(name)};
        const bool folder = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        // Junctions and links to folders are not entered, so a link cannot loop the walk.
        const bool link = data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
        item.IsFolder = folder && !link;
        item.IsRegular = !folder && !link;
        if (!folder) item.Size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
        out.push_back(std::move(item));
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return true;
}

void walkFolder(std::wstring& wide, std::string& path, int depth, WalkOrder order,
                const std::function<bool(const WalkEntry&)>& visit) {
    std::vector<Listed> entries;
    if (!listFolder(wide, entries)) return;
    if (order == WalkOrder::ByName)
        std::sort(entries.begin(), entries.end(), [](const Listed& a, const Listed& b) { return a.Name < b.Name; });
    const std::size_t wideBase = wide.size(), base = path.size();
    const bool needsSeparator = !endsWithSeparator(wide);
    for (const auto& e : entries) {
        wide.resize(wideBase);
        path.resize(base);
        if (needsSeparator) {
            wide += L'\\';
            path += '\\';
        }
        wide += e.WideName;
        path += e.Name;
        const WalkEntry entry{path, std::string_view(path).substr(path.size() - e.Name.size()), depth,
                              e.IsFolder, e.IsRegular, false, e.Size};
        if (visit(entry) && e.IsFolder) walkFolder(wide, path, depth + 1, order, visit);
    }
    wide.resize(wideBase);
    path.resize(base);
}

}  // namespace

ListingScope::ListingScope() = default;
ListingScope::~ListingScope() = default;

// The listing carries every entry's size, so both kinds of facts cost the
// same, and a folder's listing is all a walk asks of it: nothing is kept.
void walkTree(std::string_view root, WalkOrder order, const std::function<bool(const WalkEntry&)>& visit,
              WalkFacts, WalkListings) {
    if (root.empty()) return;
    std::wstring wide = detail::widen(root);
    std::string path(root);
    walkFolder(wide, path, 0, order, visit);
}

std::optional<EntryFacts> entryFacts(const WalkEntry& entry) {
    return EntryFacts{entry.IsRegular, entry.IsExecutable, entry.Size};
}

bool listNames(std::string_view folder, const std::function<void(std::string_view)>& each, WalkListings) {
    if (folder.empty()) return false;
    std::vector<Listed> listed;
    if (!listFolder(detail::widen(folder), listed)) return false;
    for (const auto& item : listed) each(item.Name);
    return true;
}

bool isNativeExecutable(std::string_view) { return false; }

}  // namespace corvane::platform
