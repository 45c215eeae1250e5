/*
 * Turns Windows path texts found in a Wine prefix into paths of this system. PrefixPaths::local
 * trims the text, expands its variables, finds the folder of its drive letter, resolves the dots
 * and then walks down the elements, matching names without regard to case. The user name, the
 * drive folders and the folder listings are kept in the object as they are first needed, so later
 * changes on disk may go unseen by it. The two free functions build a PrefixPaths for a single
 * call and keep nothing.
 */
#include "discovery/wine_paths.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/dir_walk.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/text.h"

namespace corvane {
namespace {

using platform::joinNative;

// A path deeper than this is no path Windows could open.
constexpr std::size_t kMaxElements = 1024;

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string_view trimQuotesAndSpace(std::string_view s) {
    // Blanks are trimmed on both sides of the quotes, so a text like ' " C:\Games " ' comes out as
    // 'C:\Games'.
    s = trimSpace(s);
    while (!s.empty() && s.front() == '"') s.remove_prefix(1);
    while (!s.empty() && s.back() == '"') s.remove_suffix(1);
    return trimSpace(s);
}

// The prefix's user: Wine names the folder after the account that made the
// prefix, Proton "steamuser"; Public is everybody's.
std::string prefixUser(std::string_view prefix) {
    const std::string users = joinNative(prefix, "drive_c", "users");
    std::vector<std::string> names;
    platform::listNames(users, [&](std::string_view name) {
        if (toLowerASCII(name) != "public" && platform::isDir(joinNative(users, name))) names.emplace_back(name);
    });
    if (names.empty()) return {};
    // The smallest name is taken rather than the first one listed, so the choice does not hang on
    // the order in which the folder is listed.
    return *std::min_element(names.begin(), names.end());
}

// The value of one variable inside the prefix; nullopt when unknown.
std::optional<std::string> variableValue(std::string_view name, const std::function<const std::string&()>& user) {
    // The account is asked for through a callback, so drive_c/users is read only when a name that
    // depends on the user turns up. The tables hold their names in lower case to match n; a new
    // entry must do the same.
    const std::string n = toLowerASCII(name);
    struct Fixed {
        std::string_view name, value;
    };
    static constexpr Fixed kFixed[] = {
        {"programfiles", "C:\\Program Files"},
        {"programw6432", "C:\\Program Files"},
        {"programfiles(x86)", "C:\\Program Files (x86)"},
        {"commonprogramfiles", "C:\\Program Files\\Common Files"},
        {"commonprogramw6432", "C:\\Program Files\\Common Files"},
        {"commonprogramfiles(x86)", "C:\\Program Files (x86)\\Common Files"},
        {"programdata", "C:\\ProgramData"},
        {"allusersprofile", "C:\\ProgramData"},
        {"systemdrive", "C:"},
        {"homedrive", "C:"},
        {"systemroot", "C:\\windows"},
        {"windir", "C:\\windows"},
        {"public", "C:\\users\\Public"},
    };
    for (const auto& f : kFixed)
        if (n == f.name) return std::string(f.value);
    struct OfUser {
        std::string_view name, below;
    };
    static constexpr OfUser kOfUser[] = {
        {"userprofile", ""},
        {"appdata", "\\AppData\\Roaming"},
        {"localappdata", "\\AppData\\Local"},
        {"temp", "\\AppData\\Local\\Temp"},
        {"tmp", "\\AppData\\Local\\Temp"},
    };
    const bool isUserName = n == "username", isHomePath = n == "homepath";
    const auto ofUser = std::find_if(std::begin(kOfUser), std::end(kOfUser), [&](const OfUser& u) { return n == u.name; });
    if (!isUserName && !isHomePath && ofUser == std::end(kOfUser)) return std::nullopt;
    const std::string& account = user();
    if (account.empty()) return std::nullopt;
    if (isUserName) return account;
    if (isHomePath) return "\\users\\" + account;
    return "C:\\users\\" + account + std::string(ofUser->below);
}

}  // namespace

PrefixPaths::PrefixPaths(std::string prefix) : prefix_(std::move(prefix)) {}

const std::string& PrefixPaths::user() {
    // The optional tells "not read yet" from "read, no user found": an empty name is kept as well,
    // and the users folder is not listed again.
    if (!user_) user_ = prefixUser(prefix_);
    return *user_;
}

// expandPrefixVariables; `unknown` tells whether a %NAME% stayed.
std::string PrefixPaths::expandVariables(std::string_view text, bool& unknown) {
    unknown = false;
    const std::function<const std::string&()> userOf = [this]() -> const std::string& { return user(); };
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto open = text.find('%', i);
        const auto close = open == std::string_view::npos ? open : text.find('%', open + 1);
        if (close == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, open - i));
        const std::string_view name = text.substr(open + 1, close - open - 1);
        // Values are appended without being scanned again, so a % inside an account name can't
        // start another expansion.
        if (const auto value = name.empty() ? std::nullopt : variableValue(name, userOf)) {
            out += *value;
        } else {
            // As Windows expands: an unknown reference stays whole and the
            // search goes on after it.
            out.append(text.substr(open, close - open + 1));
            // An empty name ("%%") stays in the text but does not count as unknown, so local still
            // accepts a path that holds it. One unknown name is enough to set the flag for the
            // whole text.
            unknown = unknown || !name.empty();
        }
        i = close + 1;
    }
    return out;
}

// The folder a drive letter stands for; empty when it has none.
const std::string& PrefixPaths::driveFolder(char letter) {
    // Letters arrive in lower case from local. A drive without a folder is kept as an empty
    // string, so it too is looked up on disk only once.
    if (const auto it = drives_.find(letter); it != drives_.end()) return it->second;
    std::string folder;
    if (letter == 'c') {
        folder = joinNative(prefix_, "drive_c");
    } else {
        const std::string link = joinNative(prefix_, "dosdevices", std::string(1, letter) + ":");
        // The link is resolved to its real target. If that fails, the drive has no folder, even
        // for z, since the fallback to the root applies only where the link leads to no folder.
        if (platform::isDir(link)) {
            std::error_code ec;
            const auto real = std::filesystem::canonical(platform::fsPath(link), ec);
            if (!ec) folder = platform::pathText(real);
        } else if (letter == 'z') {
            folder = "/";
        }
    }
    // References into a std::map stay valid when other letters are added, which lets this return
    // one.
    return drives_.emplace(letter, std::move(folder)).first->second;
}

std::string PrefixPaths::expand(std::string_view text) {
    bool unknown = false;
    return expandVariables(text, unknown);
}

std::string PrefixPaths::local(std::string_view windowsPath) {
    // Without a prefix C: would become a folder of the working folder.
    if (prefix_.empty()) return {};
    bool unknown = false;
    const std::string expanded = expandVariables(trimQuotesAndSpace(windowsPath), unknown);
    // A leftover %NAME% would otherwise be taken for a folder name and give a path that means
    // nothing.
    if (unknown) return {};
    std::string_view path = expanded;
    if (path.starts_with("\\\\?\\") || path.starts_with("//?/")) path.remove_prefix(4);
    // "C:" alone is the drive's root, while "C:Games" is relative to a current folder and is
    // refused. What is left of "\\?\UNC\server" after the prefix is cut fails here too, as its
    // second character is no colon.
    if (path.size() < 2 || !isLetter(path[0]) || path[1] != ':' || (path.size() > 2 && !isSeparator(path[2])))
        return {};
    std::string folder = driveFolder(toLowerASCII(path.substr(0, 1))[0]);
    if (folder.empty()) return {};

    std::vector<std::string_view> elements;
    for (std::size_t start = 2; start < path.size();) {
        auto end = start;
        while (end < path.size() && !isSeparator(path[end])) ++end;
        const auto element = path.substr(start, end - start);
        if (element == "..") {
            // With nothing left to remove, ".." has no effect: "C:\a\..\..\b" drops a, ignores the
            // second ".." and ends as b directly below the drive.
            if (!elements.empty()) elements.pop_back();
        } else if (!element.empty() && element != ".") {
            elements.push_back(element);
        }
        if (elements.size() > kMaxElements) return {};
        start = end + 1;
    }

    bool found = true;
    for (auto element : elements) {
        std::string next = joinNative(folder, element);
        // The exact name wins over one that differs in case. With only "games" on disk,
        // "C:\Games\Foo" goes on through drive_c/games; if Foo is missing there, found turns false
        // and the remaining elements are appended as written without further lookups.
        if (found && !listings_.exists(folder, element, next)) {
            if (const auto entry = listings_.entryOfAnyCase(folder, element))
                next = joinNative(folder, *entry);
            else
                found = false;
        }
        folder = std::move(next);
    }
    return folder;
}

std::string expandPrefixVariables(std::string_view prefix, std::string_view text) {
    return PrefixPaths(std::string(prefix)).expand(text);
}

std::string windowsPathInPrefix(std::string_view prefix, std::string_view windowsPath) {
    return PrefixPaths(std::string(prefix)).local(windowsPath);
}

}  // namespace corvane
