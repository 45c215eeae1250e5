/*
 * Turns the binary shortcut lists of the Steam accounts into launcher candidates. Control runs
 * from the root folders down to the bytes: readRoots walks roots and accounts, readSteamShortcuts
 * finds the "shortcuts" map, and the map readers pull entries through one shared Cursor, each
 * consuming its map up to and including the end byte. A read that fails returns false through all
 * its callers, so parsing stops there and the entries already stored remain. Found shortcuts then
 * pass through steamShortcutCandidate, which checks their paths against the file system.
 */
#include "discovery/steam_shortcuts.h"

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <unordered_set>

#include "discovery/steam_account.h"
#include "platform/dir_walk.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/path_text.h"
#include "support/text.h"

namespace corvane {
namespace {

// shortcuts.vdf nests four maps deep (document, "shortcuts", entry, "tags");
// the limits only bound damaged or hostile input.
constexpr int kMaxDepth = 32;
// Counts all members of the "shortcuts" map, including those that are passed over or turn out
// unusable.
constexpr std::size_t kMaxEntries = 100000;

// The type byte alone tells how long a value is, so a type missing from this list cannot be
// skipped and ends the parse.
enum : unsigned char {
    kMap = 0x00,
    kText = 0x01,
    kInt32 = 0x02,
    kFloat32 = 0x03,
    kPointer = 0x04,
    kColor = 0x06,
    kUInt64 = 0x07,
    kEnd = 0x08,
    kInt64 = 0x0A,
};

// The second argument must already be lower case, since only the key is lowered. Comparing sizes
// first spares lowering keys that cannot match.
bool keyIs(std::string_view key, std::string_view lower) {
    return key.size() == lower.size() && toLowerASCII(key) == lower;
}

// A cursor over the document; every read fails rather than run past its end.
class Cursor {
public:
    // Keeps a view only: the document must outlive the cursor and the texts read from it.
    explicit Cursor(std::string_view bytes) : bytes_(bytes) {}

    bool byte(unsigned char& out) {
        if (at_ >= bytes_.size()) return false;
        out = static_cast<unsigned char>(bytes_[at_++]);
        return true;
    }
    // Gives a view into the document without its NUL and leaves the cursor after that NUL. An
    // empty text is valid; a missing NUL fails without moving the cursor.
    bool text(std::string_view& out) {
        const std::size_t nul = bytes_.find('\0', at_);
        if (nul == std::string_view::npos) return false;
        out = bytes_.substr(at_, nul - at_);
        at_ = nul + 1;
        return true;
    }
    // Goes from the highest byte down to undo the little-endian order: 39 30 00 00 (hex) becomes
    // 0x00003039, which is 12345.
    bool uint32(std::uint32_t& out) {
        // The cursor never passes the end, so this subtraction cannot wrap below zero.
        if (bytes_.size() - at_ < 4) return false;
        out = 0;
        for (int i = 3; i >= 0; --i) out = (out << 8) | static_cast<unsigned char>(bytes_[at_ + i]);
        at_ += 4;
        return true;
    }
    bool skip(std::size_t n) {
        // Compares with what is left instead of adding to the position, so a large count cannot
        // overflow.
        if (bytes_.size() - at_ < n) return false;
        at_ += n;
        return true;
    }

    // The value of a field whose type and name have been read and that is
    // not wanted. depth: the maps open around it.
    bool skipValue(unsigned char type, int depth) {
        switch (type) {
            case kMap: return skipMap(depth + 1);
            case kText: {
                std::string_view ignored;
                return text(ignored);
            }
            case kInt32:
            case kFloat32:
            case kPointer:
            case kColor: return skip(4);
            case kUInt64:
            case kInt64: return skip(8);
            default: return false;
        }
    }

    // A map's entries up to and including its end byte.
    bool skipMap(int depth) {
        // skipMap and skipValue call each other once per nesting level, so this test is what
        // bounds the call stack on deeply nested input.
        if (depth > kMaxDepth) return false;
        for (;;) {
            unsigned char type;
            std::string_view name;
            if (!byte(type)) return false;
            // The end byte carries no name, so it has to be tested before the name is read;
            // otherwise the bytes after it would be taken for text.
            if (type == kEnd) return true;
            if (!text(name) || !skipValue(type, depth)) return false;
        }
    }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

// The text members of "tags"; anything else in it is passed over.
bool readTags(Cursor& in, int depth, std::vector<std::string>& tags) {
    if (depth > kMaxDepth) return false;
    for (;;) {
        unsigned char type;
        std::string_view name, value;
        if (!in.byte(type)) return false;
        if (type == kEnd) return true;
        // The tag's own key is read to move past it and then dropped; tags keep file order.
        if (!in.text(name)) return false;
        if (type == kText) {
            if (!in.text(value)) return false;
            tags.emplace_back(value);
        } else if (!in.skipValue(type, depth)) {
            return false;
        }
    }
}

// Fills the shortcut field by field until the end byte. When a key is repeated the later value
// replaces the earlier one, while tags add up. On failure the shortcut may be half filled, so the
// caller must discard it.
bool readEntry(Cursor& in, int depth, SteamShortcut& s) {
    if (depth > kMaxDepth) return false;
    for (;;) {
        unsigned char type;
        std::string_view key;
        if (!in.byte(type)) return false;
        if (type == kEnd) return true;
        if (!in.text(key)) return false;
        if (type == kText) {
            std::string_view value;
            // The value is consumed before its key is looked up, so an unknown key still leaves
            // the cursor at the next member.
            if (!in.text(value)) return false;
            std::string* field = keyIs(key, "appname")         ? &s.AppName
                                 : keyIs(key, "exe")           ? &s.Exe
                                 : keyIs(key, "startdir")      ? &s.StartDir
                                 : keyIs(key, "icon")          ? &s.Icon
                                 : keyIs(key, "shortcutpath")  ? &s.ShortcutPath
                                 : keyIs(key, "launchoptions") ? &s.LaunchOptions
                                                               : nullptr;
            if (field) *field = std::string(value);
        } else if (type == kInt32) {
            std::uint32_t value;
            if (!in.uint32(value)) return false;
            if (keyIs(key, "appid")) s.AppID = value;
            else if (keyIs(key, "ishidden")) s.IsHidden = value != 0;
            else if (keyIs(key, "lastplaytime")) s.LastPlayTime = value;
        } else if (type == kMap && keyIs(key, "tags")) {
            if (!readTags(in, depth + 1, s.Tags)) return false;
        } else if (!in.skipValue(type, depth)) {
            return false;
        }
    }
}

// Unquoting matters here: an Exe stored as two quote characters is not empty as text, but names
// nothing.
bool usable(const SteamShortcut& s) {
    return !trimSpace(s.AppName).empty() && !unquoteShortcutPath(s.Exe).empty();
}

// The entries of the "shortcuts" map, each kept once it is read whole.
bool readShortcutsMap(Cursor& in, int depth, std::vector<SteamShortcut>& out) {
    if (depth > kMaxDepth) return false;
    for (std::size_t entries = 0;; ++entries) {
        unsigned char type;
        std::string_view name;
        if (!in.byte(type)) return false;
        if (type == kEnd) return true;
        // The end byte was tested above, so a map with exactly kMaxEntries members still
        // completes; only one more fails.
        if (entries == kMaxEntries || !in.text(name)) return false;
        if (type != kMap) {
            if (!in.skipValue(type, depth)) return false;
            continue;
        }
        SteamShortcut s;
        // The entry is local until it has been read to its end, so damage inside it loses this one
        // and not those before it.
        if (!readEntry(in, depth + 1, s)) return false;
        if (usable(s)) out.push_back(std::move(s));
    }
}

// Steam's per-account folders that are no account of a user.
bool isAccountFolder(std::string_view name) { return !name.empty() && name != "0" && name != "ac"; }

std::vector<std::string> sortedNames(const std::string& folder) {
    std::vector<std::string> names;
    platform::listNames(folder, [&](std::string_view name) { names.emplace_back(name); });
    // Sorting makes results independent of the directory's listing order, which decides which
    // account's copy of a repeated id is kept. The order is by bytes, so "10" comes before "9".
    std::sort(names.begin(), names.end());
    return names;
}

// Each root once, by folder: ~/.steam/steam usually links to another root
// that is also listed.
std::vector<std::string> distinctRoots(const std::vector<std::string>& roots) {
    std::vector<std::string> out;
    for (const auto& root : roots) {
        if (root.empty()) continue;
        bool seen = false;
        for (const auto& known : out) {
            std::error_code ec;
            // Equal text is tested first, without touching the disk. If the folders cannot be
            // compared, for example because one does not exist, the root counts as distinct. The
            // first spelling is the one kept.
            if (known == root ||
                (std::filesystem::equivalent(platform::fsPath(known), platform::fsPath(root), ec) && !ec)) {
                seen = true;
                break;
            }
        }
        if (!seen) out.push_back(root);
    }
    return out;
}

template <class EachFile>
std::vector<FoundSteamShortcut> readRoots(const std::vector<std::string>& steamRoots, EachFile eachFile) {
    std::vector<FoundSteamShortcut> found;
    // Shared by all roots and accounts, so an id is taken once in the whole run and not once per
    // file.
    std::unordered_set<std::uint32_t> ids;
    for (const auto& root : distinctRoots(steamRoots)) {
        const std::string userdata = platform::joinNative(root, "userdata");
        for (const auto& account : sortedNames(userdata)) {
            if (!isAccountFolder(account)) continue;
            const std::string config = platform::joinNative(userdata, account, "config");
            const std::string file = platform::joinNative(config, "shortcuts.vdf");
            const auto bytes = platform::readFilePrefix(file, kMaxShortcutsBytes);
            if (!bytes) continue;
            auto shortcuts = readSteamShortcuts(*bytes);
            // The count is reported before repeated ids are dropped, so it can exceed what this
            // file adds to the result.
            if (!shortcuts.empty()) eachFile(file, shortcuts.size());
            // The id is computed and inserted before the shortcut is moved from; insert reports
            // false for an id already taken.
            for (auto& s : shortcuts)
                if (ids.insert(shortcutAppID(s)).second) found.push_back({std::move(s), root, config});
        }
    }
    return found;
}

std::string existingPicture(const std::string& folder, const std::string& stem,
                            std::initializer_list<std::string_view> extensions) {
    // The order of the extensions is the order of preference.
    for (auto ext : extensions) {
        std::string path = platform::joinNative(folder, stem + std::string(ext));
        if (platform::isFile(path)) return path;
    }
    return {};
}

}  // namespace

std::vector<SteamShortcut> readSteamShortcuts(std::string_view bytes) {
    std::vector<SteamShortcut> out;
    Cursor in(bytes);
    // The document is a map without a name of its own; "shortcuts" is its
    // first member in every file Steam writes, but any position is accepted.
    for (;;) {
        unsigned char type;
        std::string_view name;
        if (!in.byte(type) || type == kEnd || !in.text(name)) return out;
        if (type == kMap && keyIs(name, "shortcuts")) {
            // The result is not needed: whether the map ended properly or broke off, the output
            // holds the entries read whole. The document is depth 0, so entries are at depth 2 and
            // their tags at 3.
            readShortcutsMap(in, 1, out);
            return out;
        }
        if (!in.skipValue(type, 0)) return out;
    }
}

std::string unquoteShortcutPath(std::string_view text) {
    std::string_view t = trimSpace(text);
    // The size test keeps a lone quote character from counting as both ends of a pair. Blanks
    // inside the quotes go too, but text such as "/a" -x stays whole because it does not end in a
    // quote.
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = trimSpace(t.substr(1, t.size() - 2));
    return std::string(t);
}

std::uint32_t shortcutAppID(const SteamShortcut& s) {
    if (s.AppID != 0) return s.AppID;
    // Uses the stored texts, quotes included; unquoting Exe first would give a different id.
    const std::string key = s.Exe + s.AppName;
    // zlib's crc32 takes a length of 32 bits; the reader caps files far below that.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(key.data()),
                            static_cast<uInt>(key.size()));
    // Sets the top bit, so 0x12345678 becomes 0x92345678 and a computed id is never 0.
    return static_cast<std::uint32_t>(crc) | 0x80000000u;
}

std::uint64_t shortcutGameID(const SteamShortcut& s) {
    // Widening has to come before the shift, which a 32-bit value could not hold. App id
    // 0x80000001 gives 0x8000000102000000.
    return (static_cast<std::uint64_t>(shortcutAppID(s)) << 32) | 0x02000000u;
}

std::string shortcutCommand(const SteamShortcut& s) {
    return s.LaunchOptions.empty() ? s.Exe : s.Exe + " " + s.LaunchOptions;
}

std::vector<FoundSteamShortcut> readShortcutsOfRoots(const std::vector<std::string>& steamRoots) {
    return readRoots(steamRoots, [](const std::string&, std::size_t) {});
}

Game steamShortcutCandidate(const FoundSteamShortcut& found) {
    const SteamShortcut& s = found.Shortcut;
    const std::string appID = std::to_string(shortcutAppID(s));
    Game g;
    g.ID = "steam-shortcut:" + appID;
    g.Name = std::string(trimSpace(s.AppName));
    g.Kind = GameKind::Game;
    g.Source = "Steam Shortcut";
    g.LaunchTarget = "steam://rungameid/" + std::to_string(shortcutGameID(s));
    g.LaunchArgs = s.LaunchOptions;
    const std::string exe = unquoteShortcutPath(s.Exe);
    // A relative path would be resolved against this process's working directory, so it is not
    // looked up.
    const bool absoluteExe = isAbsolutePath(exe, platform::kNativePathStyle);
    if (absoluteExe && platform::isFile(exe)) g.Executable = exe;
    const std::string startDir = unquoteShortcutPath(s.StartDir);
    if (isAbsolutePath(startDir, platform::kNativePathStyle) && platform::isDir(startDir)) {
        g.InstallLocation = cleanPath(startDir, platform::kNativePathStyle);
    } else if (absoluteExe) {
        // Reached when StartDir is blank, relative or gone. The folder is enough here, even if the
        // executable itself is missing.
        const std::string folder = dirName(exe, platform::kNativePathStyle);
        if (platform::isDir(folder)) g.InstallLocation = folder;
    }
    // The 32-bit field reaches 4294967295, beyond kLatestPlayTime, so the top of its range becomes
    // 0, meaning no play time.
    g.LastPlayed = s.LastPlayTime <= kLatestPlayTime ? static_cast<std::int64_t>(s.LastPlayTime) : 0;
    // Pictures the user gave the shortcut in Steam (often from a grid art
    // site): the wide ones first, the portrait last.
    const std::string grid = platform::joinNative(found.Config, "grid");
    if (platform::isDir(grid)) {
        // Both extensions of one stem are tried before the next stem: for id 123, 123_hero.jpg is
        // chosen over 123.png.
        for (const auto& stem : {appID + "_hero", appID, appID + "p"}) {
            g.BannerPath = existingPicture(grid, stem, {".png", ".jpg"});
            if (!g.BannerPath.empty()) break;
        }
        g.LogoPath = existingPicture(grid, appID + "_logo", {".png"});
    }
    return g;
}

LauncherFind discoverSteamShortcuts(const std::vector<std::string>& steamRoots, const LauncherMessage& message) {
    LauncherFind find;
    const auto shortcuts = readRoots(steamRoots, [&](const std::string& file, std::size_t count) {
        // An empty callback is allowed and keeps the search silent.
        if (message) message(std::to_string(count) + " Steam shortcuts in " + file);
    });
    for (const auto& found : shortcuts) {
        if (found.Shortcut.IsHidden) continue;
        Game g = steamShortcutCandidate(found);
        // An empty location means neither StartDir nor the executable's folder exists here, so its
        // Proton prefix is not reported either.
        if (g.InstallLocation.empty()) continue;
        // Built with shortcutAppID and not the stored field, so shortcuts stored with id 0 are
        // looked up under their computed id.
        const std::string prefix = platform::joinNative(found.Root, "steamapps", "compatdata",
                                                        std::to_string(shortcutAppID(found.Shortcut)), "pfx");
        if (platform::isDir(prefix)) find.winePrefixes.push_back(prefix);
        find.games.push_back(std::move(g));
    }
    return find;
}

}  // namespace corvane
