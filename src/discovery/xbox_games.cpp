/*
 * Finds Xbox games by their package folders. xboxGameFolders collects the folders that hold games,
 * from each drive's .GamingRoot or the default name, and discoverXboxGames looks through their
 * subfolders for a manifest. A readable manifest gives the name, the program and, through
 * packageFamilyName, the ID and launch address; where it can't be read or parsed, the folder's own
 * name stands in. Texts from the manifest are checked as UTF-8 before they are used, because the
 * family name is built from a hash of their UTF-16 form.
 */
#include "discovery/xbox_games.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <unordered_set>

#include "platform/crypto.h"
#include "platform/native_path.h"
#include "support/case_fold.h"
#include "support/path_text.h"
#include "support/text.h"

namespace corvane {
namespace {

// A .GamingRoot names a handful of folders; a manifest is a few kilobytes.
constexpr std::size_t kMaxGamingRootBytes = 1u << 20;
constexpr std::size_t kMaxManifestBytes = 4u << 20;

std::uint32_t le32(const char* p) {
    // Read byte by byte, so neither alignment nor the machine's byte order matters; unsigned, so
    // that a byte of 0x80 or more is not sign-extended. Four bytes must be readable at p.
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
}

// The UTF-16LE form of UTF-8 text; nothing when the text is not well-formed
// (overlong forms, surrogates, code points past U+10FFFF, cut sequences).
std::optional<std::string> utf16le(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    auto unit = [&](char32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        std::size_t len = 0;
        // min is the smallest code point that needs a sequence of this length. The bytes C0 80
        // decode to 0, below the 0x80 of a two-byte form, and are refused as overlong.
        char32_t cp = 0, min = 0;
        if (b0 < 0x80) len = 1, cp = b0;
        else if ((b0 & 0xE0) == 0xC0) len = 2, cp = b0 & 0x1F, min = 0x80;
        else if ((b0 & 0xF0) == 0xE0) len = 3, cp = b0 & 0x0F, min = 0x800;
        else if ((b0 & 0xF8) == 0xF0) len = 4, cp = b0 & 0x07, min = 0x10000;
        else return std::nullopt;
        if (text.size() - i < len) return std::nullopt;
        for (std::size_t k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) return std::nullopt;
            cp = cp << 6 | (b & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        if (cp >= 0x10000) {
            // Code points past the 16-bit range become a surrogate pair: U+1F600 leaves 0xF600,
            // whose upper bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
            unit(0xD800 + ((cp - 0x10000) >> 10));
            unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            unit(cp);
        }
        i += len;
    }
    return out;
}

bool wellFormed(std::string_view text) { return utf16le(text).has_value(); }

// Children and attributes by their local name: manifests may give any
// prefix to their namespaces.
std::string_view localName(const char* name) {
    std::string_view n = name;
    const std::size_t colon = n.find(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}
pugi::xml_node child(const pugi::xml_node& parent, std::string_view name) {
    // An empty parent has no children and gives an empty node again, so lookups can be chained
    // without testing each step.
    for (const auto& c : parent.children())
        if (c.type() == pugi::node_element && localName(c.name()) == name) return c;
    return {};
}
std::string attribute(const pugi::xml_node& node, std::string_view name) {
    for (const auto& a : node.attributes())
        if (localName(a.name()) == name) return std::string(trimSpace(a.value()));
    return {};
}

// A path of the package's texts ("Game\Bin\x.exe", or a folder relative to a
// drive) below a folder of this system; empty when it climbs out of it.
std::string below(const std::string& folder, std::string_view relative) {
    std::string out = folder;
    std::size_t start = 0;
    bool any = false;
    while (start <= relative.size()) {
        std::size_t end = relative.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = relative.size();
        const std::string_view element = trimSpace(relative.substr(start, end - start));
        start = end + 1;
        if (element.empty() || element == ".") continue;
        // Any ".." is refused, even one that would stay inside the folder. A colon is refused as
        // well, since it could name a drive; callers whose text may begin with one cut it off
        // through withoutDrive first.
        if (element == ".." || element.find(':') != std::string_view::npos) return {};
        out = platform::joinNative(out, element);
        any = true;
    }
    // A text with no real element, such as "\" or ".", gives nothing rather than the folder
    // itself, so a drive's root is never taken for a games folder.
    return any ? out : std::string();
}

// ".GamingRoot" names folders from its drive's root ("\XboxGames" or
// "XboxGames"), perhaps with the drive's letter before it.
std::string_view withoutDrive(std::string_view path) {
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
        path.remove_prefix(2);
    return path;
}

}  // namespace

std::optional<std::vector<std::string>> readGamingRoot(std::string_view bytes) {
    // The header is 12 bytes: the four letters, four bytes that are not looked at, and the number
    // of names. A file over the limit is refused whole rather than read in part.
    if (bytes.size() < 12 || bytes.size() > kMaxGamingRootBytes || bytes.substr(0, 4) != "RGBX") return std::nullopt;
    // The count comes from the file and is held against the bytes that are left before the loop
    // trusts it: a file of 20 bytes has 8 after the header, room for four names at most.
    const std::uint32_t count = le32(bytes.data() + 8);
    std::size_t at = 12;
    // Each name is at least its NUL.
    if (count > (bytes.size() - at) / 2) return std::nullopt;
    std::vector<std::string> folders;
    for (std::uint32_t n = 0; n < count; ++n) {
        std::string name;
        bool ended = false;
        // at moves by two only when two bytes remain, so it never passes the end and the
        // subtraction can't wrap around.
        while (bytes.size() - at >= 2) {
            char32_t u = static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
            at += 2;
            if (u == 0) {
                ended = true;
                break;
            }
            if (u >= 0xD800 && u <= 0xDBFF && bytes.size() - at >= 2) {
                const char32_t low = static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // Joins a surrogate pair: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
                    // 0x1F600. A high half without its low half keeps its value and is replaced
                    // below.
                    u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                    at += 2;
                }
            }
            // A lone surrogate names no folder that can be opened by its text.
            if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
            appendUTF8(name, u);
        }
        // A name cut off by the end of the file refuses the whole file, the names before it
        // included. Empty names are passed over, and bytes after the last name are ignored.
        if (!ended) return std::nullopt;
        if (!name.empty()) folders.push_back(std::move(name));
    }
    return folders;
}

std::optional<AppxManifest> readAppxManifest(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > kMaxManifestBytes) return std::nullopt;
    pugi::xml_document doc;
    if (!doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto)) return std::nullopt;
    const pugi::xml_node package = child(doc, "Package");
    const pugi::xml_node identity = child(package, "Identity");
    AppxManifest m;
    m.Name = attribute(identity, "Name");
    m.Publisher = attribute(identity, "Publisher");
    // Both are needed for the family name, on which the game's ID rests.
    if (m.Name.empty() || m.Publisher.empty()) return std::nullopt;
    m.DisplayName = std::string(trimSpace(child(child(package, "Properties"), "DisplayName").text().as_string()));
    // Such a name points into the package's resources and is no text to show. Cleared, it makes
    // discoverXboxGames use the folder's name.
    if (toLowerASCII(m.DisplayName).starts_with("ms-resource:")) m.DisplayName.clear();
    for (const auto& app : child(package, "Applications").children()) {
        if (app.type() != pugi::node_element || localName(app.name()) != "Application") continue;
        std::string id = attribute(app, "Id"), exe = attribute(app, "Executable");
        // The first application with both attributes is taken. If there is none, AppId stays empty
        // and the manifest is still returned, which discoverXboxGames takes as a package with no
        // game to start.
        if (id.empty() || exe.empty()) continue;
        m.AppId = std::move(id);
        m.Executable = std::move(exe);
        break;
    }
    // Parsing does not promise well-formed UTF-8. After this check packagePublisherId can't fail
    // on the publisher, so a manifest that was accepted always has a family name.
    for (const std::string* text : {&m.Name, &m.Publisher, &m.DisplayName, &m.AppId, &m.Executable})
        if (!wellFormed(*text)) return std::nullopt;
    return m;
}

std::string packagePublisherId(std::string_view publisher) {
    const auto wide = utf16le(publisher);
    if (!wide) return {};
    // The hash is taken over the UTF-16LE bytes, not the UTF-8 ones; other bytes would give an id
    // that matches no installed package.
    const auto digest = platform::sha256(*wide);
    std::uint64_t v = 0;
    // The first eight bytes of the digest, the first one highest.
    for (int i = 0; i < 8; ++i) v = v << 8 | digest[static_cast<std::size_t>(i)];
    static constexpr char kAlphabet[] = "0123456789abcdefghjkmnpqrstvwxyz";
    // 65 bits: the 64 of v, then a zero bit; bit k counts from the top.
    auto bit = [&](int k) { return k < 64 ? static_cast<int>(v >> (63 - k) & 1) : 0; };
    std::string out;
    for (int c = 0; c < 13; ++c) {
        int index = 0;
        // Thirteen groups of five bits, from the top. A digest starting with 0x47 (01000111) has
        // 01000 = 8 as its first group and begins with "8". The last group holds the final four
        // bits of v and the added zero: 0111 becomes 01110 = 14, an "e".
        for (int k = 0; k < 5; ++k) index = index << 1 | bit(c * 5 + k);
        out += kAlphabet[index];
    }
    return out;
}

std::string packageFamilyName(std::string_view name, std::string_view publisher) {
    // Only the name is trimmed. The publisher is hashed exactly as given, since a single blank
    // more or less changes the id.
    name = trimSpace(name);
    const std::string id = packagePublisherId(publisher);
    if (name.empty() || id.empty()) return {};
    return std::string(name) + "_" + id;
}

std::string familyNameFromPackageFolder(std::string_view folderName) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = folderName.find('_', start);
        parts.push_back(folderName.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (parts.size() != 5 || parts[0].empty() || parts[1].empty() || parts[2].empty() || parts[4].size() != 13)
        return {};
    // strchr also finds the string's closing NUL, so a NUL character needs its own test.
    for (char ch : parts[4])
        if (!std::strchr("0123456789abcdefghjkmnpqrstvwxyz", ch) || ch == 0) return {};
    for (char ch : parts[0])
        if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '.' || ch == '-'))
            return {};
    return std::string(parts[0]) + "_" + std::string(parts[4]);
}

std::string xboxLaunchAddress(std::string_view familyName, std::string_view appId) {
    return "shell:AppsFolder\\" + std::string(familyName) + "!" + std::string(appId);
}

std::vector<std::string> xboxGameFolders(const StoreSystem& system) {
    std::vector<std::string> folders;
    std::unordered_set<std::string> seen;
    auto add = [&](const std::string& folder) {
        if (folder.empty() || !storeIsDir(system, folder)) return;
        // Compared with case folded and the path cleaned, so two spellings of one folder count
        // once; the first spelling is kept.
        if (seen.insert(foldCase(cleanPath(folder, platform::kNativePathStyle))).second) folders.push_back(folder);
    };
    for (const auto& root : system.driveRoots) {
        const std::string file = platform::joinNative(root, ".GamingRoot");
        if (storeIsFile(system, file)) {
            // One byte more than the limit is asked for, so that a file too large shows as such
            // and is refused instead of being parsed cut short.
            const auto bytes = storeReadFile(system, file, kMaxGamingRootBytes + 1);
            const auto named = bytes ? readGamingRoot(*bytes) : std::nullopt;
            if (named)
                for (const auto& name : *named) add(below(root, withoutDrive(name)));
            // A .GamingRoot that exists decides alone: even when it can't be read or names
            // nothing, the default folder is not tried on that drive.
            continue;
        }
        add(platform::joinNative(root, "XboxGames"));
    }
    return folders;
}

std::vector<Game> discoverXboxGames(const StoreSystem& system, const LauncherMessage& message) {
    std::vector<std::string> gameFolders;
    for (const auto& root : xboxGameFolders(system)) {
        std::vector<std::string> names;
        storeListNames(system, root, [&](std::string_view name) { names.emplace_back(name); });
        // Sorted because a listing promises no order; this keeps the result stable and settles
        // which of two folders with the same ID is kept.
        std::sort(names.begin(), names.end());
        for (const auto& name : names)
            if (const std::string folder = platform::joinNative(root, name); storeIsDir(system, folder))
                gameFolders.push_back(folder);
    }
    if (gameFolders.empty()) return {};
    if (message) message("Reading " + std::to_string(gameFolders.size()) + " Xbox game folder(s)");

    std::unordered_set<std::string> ids;
    std::vector<Game> games;
    for (const auto& folder : gameFolders) {
        // The manifest at the package's root, else below Content as the Xbox
        // app lays a game out.
        std::optional<std::string> bytes;
        std::string manifestFolder;
        bool refused = false;
        for (const std::string& at : {folder, platform::joinNative(folder, "Content")}) {
            const std::string path = platform::joinNative(at, "appxmanifest.xml");
            if (!storeIsFile(system, path)) continue;
            bytes = storeReadFile(system, path, kMaxManifestBytes + 1);
            if (bytes) {
                manifestFolder = at;
                break;
            }
            // The file is there but could not be read. That is remembered, and Content is still
            // tried; if it gives nothing either, the game is listed by its folder's name.
            refused = true;
        }
        // A folder it may list and that has no manifest is no package.
        if (!bytes && !refused && storeListNames(system, folder, [](std::string_view) {})) continue;
        // A manifest that was read but doesn't parse also leaves this empty, and the game is then
        // known by its folder.
        const auto manifest = bytes ? readAppxManifest(*bytes) : std::nullopt;
        if (manifest && manifest->AppId.empty()) continue;

        const std::string folderName = baseName(folder, platform::kNativePathStyle);
        Game g;
        g.Kind = GameKind::Game;
        g.Source = "Xbox";
        g.InstallLocation = folder;
        g.Owned = true;
        g.Installed = true;
        if (manifest) {
            const std::string family = packageFamilyName(manifest->Name, manifest->Publisher);
            g.ID = "xbox:" + family;
            g.Name = manifest->DisplayName.empty() ? folderName : manifest->DisplayName;
            // The program's path is relative to the folder the manifest was found in, which may be
            // Content, while InstallLocation stays the package's root. A program that is not on
            // disk leaves Executable empty.
            if (const std::string program = below(manifestFolder, manifest->Executable);
                !program.empty() && storeIsFile(system, program))
                g.Executable = program;
            // Without the client, as in a Wine prefix, the target stays empty here and the caller
            // has to start the program itself.
            if (system.clientLaunches) g.LaunchTarget = xboxLaunchAddress(family, manifest->AppId);
        } else {
            // Known by what its folder says; the scan looks for its program.
            const std::string family = familyNameFromPackageFolder(folderName);
            // When the folder carries a package's full name, this gives the same ID that its
            // manifest would, so the game keeps its ID whether or not the manifest can be read.
            g.ID = "xbox:" + (family.empty() ? folderName : family);
            g.Name = folderName;
        }
        // The same package on two drives is listed once, from the folder met first.
        if (!ids.insert(foldCase(g.ID)).second) continue;
        games.push_back(std::move(g));
    }
    return games;
}

}  // namespace corvane
