#include "artwork/local_artwork.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <vector>

#include "platform/dir_walk.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/text.h"

namespace corvane {
namespace {

// The names are looked up through the file system, so they match in whatever
// letter case it compares names (any case on Windows).
std::string firstExisting(std::string_view folder, std::initializer_list<std::string_view> names,
                          const std::function<bool(const std::string&)>& isFile) {
    for (auto name : names) {
        std::string path = platform::joinNative(folder, name);
        if (isFile(path)) return path;
    }
    return {};
}

std::string firstExisting(std::string_view folder, std::initializer_list<std::string_view> names) {
    return firstExisting(folder, names, [](const std::string& path) { return platform::isFile(path); });
}

bool looksLikeBannerName(std::string_view name) {
    const std::string lower = toLowerASCII(name);
    constexpr std::array<std::string_view, 4> kExtensions = {".jpg", ".jpeg", ".png", ".webp"};
    constexpr std::array<std::string_view, 5> kWords = {"banner", "header", "hero", "cover", "splash"};
    bool picture = false;
    for (auto ext : kExtensions) picture = picture || lower.ends_with(ext);
    if (!picture) return false;
    for (auto word : kWords)
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

// Whether a lookup of one of the names could find this entry: equal in ASCII
// letter case, or holding other characters, which a file system that ignores
// case may fold onto ASCII letters (as Windows folds the dotless i onto I).
template <std::size_t N>
bool mayBeNamed(std::string_view name, const std::array<std::string_view, N>& names) {
    for (unsigned char c : name)
        if (c >= 0x80) return true;
    const std::string lower = toLowerASCII(name);
    return std::find(names.begin(), names.end(), lower) != names.end();
}

// The path as a walk of the folder gives it: the folder as passed, one
// separator, the name.
std::string entryPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (path.empty() || !isPathSeparator(path.back(), platform::kNativePathStyle))
        path += preferredSeparator(platform::kNativePathStyle);
    path += name;
    return path;
}

}  // namespace

namespace {

// What one Steam root's cache holds for an app: a wide picture (the hero,
// else the header), the portrait and the logo, each empty when missing.
struct SteamPictures {
    std::string wide, portrait, logo;
};

SteamPictures steamPictures(std::string_view steamRoot, std::string_view appID, const PicturePathTests& tests) {
    // The id becomes part of file and folder names; only a number may.
    if (!isDecimalDigits(appID)) return {};
    const std::string cache = platform::joinNative(steamRoot, "appcache", "librarycache");
    const std::string own = platform::joinNative(cache, appID);
    const std::string id(appID);
    const std::string hero = id + "_library_hero.jpg", header = id + "_header.jpg", logo = id + "_logo.png",
                      portrait = id + "_library_600x900.jpg";
    // Most titles have no folder of their own: one question spares the
    // dozen lookups inside it.
    const bool ownFolder = tests.isDir(own);
    auto inCache = [&](std::initializer_list<std::string_view> names) { return firstExisting(cache, names, tests.isFile); };
    auto inOwn = [&](std::initializer_list<std::string_view> names) {
        return ownFolder ? firstExisting(own, names, tests.isFile) : std::string();
    };
    SteamPictures found;
    found.wide = inCache({hero, header});
    if (found.wide.empty()) found.wide = inOwn({hero, header});
    found.logo = inCache({logo});
    if (found.logo.empty()) found.logo = inOwn({logo});
    // Newer Steam clients keep plain names in the app's own folder, at times
    // one folder deeper (folders named by a hash), in name order.
    if (found.wide.empty()) found.wide = inOwn({"library_hero.jpg", "header.jpg"});
    if (found.logo.empty()) found.logo = inOwn({"logo.png"});
    // Steam keeps the portrait of every title in the account's library, the
    // wide pictures only of titles opened in it: the portrait is looked for
    // only when nothing wide is there.
    if (found.wide.empty()) found.portrait = inCache({portrait});
    if (found.wide.empty() && found.portrait.empty()) found.portrait = inOwn({"library_600x900.jpg"});
    const bool wantPortrait = found.wide.empty() && found.portrait.empty();
    if (ownFolder && (found.wide.empty() || found.logo.empty())) {
        std::vector<std::string> subs;
        platform::listNames(own, [&](std::string_view name) { subs.emplace_back(name); });
        std::sort(subs.begin(), subs.end());
        for (const auto& sub : subs) {
            const std::string folder = platform::joinNative(own, sub);
            if (!tests.isDir(folder)) continue;
            if (found.wide.empty()) found.wide = firstExisting(folder, {"library_hero.jpg", "header.jpg"}, tests.isFile);
            if (found.logo.empty()) found.logo = firstExisting(folder, {"logo.png"}, tests.isFile);
            if (wantPortrait && found.portrait.empty())
                found.portrait = firstExisting(folder, {"library_600x900.jpg"}, tests.isFile);
            if (!found.wide.empty() && !found.logo.empty()) break;
        }
    }
    return found;
}

const PicturePathTests& systemPathTests() {
    static const PicturePathTests tests{[](const std::string& p) { return platform::isFile(p); },
                                        [](const std::string& p) { return platform::isDir(p); }};
    return tests;
}

}  // namespace

std::pair<std::string, std::string> steamArtwork(std::string_view steamRoot, std::string_view appID) {
    SteamPictures found = steamPictures(steamRoot, appID, systemPathTests());
    return {found.wide.empty() ? std::move(found.portrait) : std::move(found.wide), std::move(found.logo)};
}

std::pair<std::string, std::string> steamArtworkIn(const std::vector<std::string>& steamRoots, std::string_view appID) {
    return steamArtworkIn(steamRoots, appID, systemPathTests());
}

std::pair<std::string, std::string> steamArtworkIn(const std::vector<std::string>& steamRoots, std::string_view appID,
                                                   const PicturePathTests& tests) {
    // A wide picture of any root before a portrait of any root.
    std::string wide, portrait, logo;
    for (const auto& root : steamRoots) {
        SteamPictures found = steamPictures(root, appID, tests);
        if (wide.empty()) wide = std::move(found.wide);
        if (portrait.empty()) portrait = std::move(found.portrait);
        if (logo.empty()) logo = std::move(found.logo);
        if (!wide.empty() && !logo.empty()) break;
    }
    return {wide.empty() ? std::move(portrait) : std::move(wide), std::move(logo)};
}

namespace {

constexpr std::array<std::string_view, 12> kBannerNames = {
    "banner.jpg", "banner.png", "header.jpg", "header.png", "hero.jpg",       "hero.png",
    "cover.jpg",  "cover.png",  "splash.jpg", "splash.png", "background.jpg", "background.png"};
constexpr std::array<std::string_view, 4> kLogoNames = {"logo.png", "logo.jpg", "icon.png", "icon.jpg"};

// What one listing of a game folder's names tells both searches. Entries are
// not queried one by one: the lookups that follow tell files from folders.
struct FolderNames {
    bool listed = false;
    bool maybeFixedBanner = false;
    bool maybeLogo = false;
    std::vector<std::string> pictures;  // names that look like banners, in name order
};

void addName(FolderNames& names, std::string_view name) {
    names.maybeFixedBanner = names.maybeFixedBanner || mayBeNamed(name, kBannerNames);
    names.maybeLogo = names.maybeLogo || mayBeNamed(name, kLogoNames);
    if (looksLikeBannerName(name)) names.pictures.emplace_back(name);
}

FolderNames readNames(std::string_view folder) {
    FolderNames names;
    // A scan's program search has mostly listed the folder just before.
    names.listed = platform::listNames(folder, [&](std::string_view name) { addName(names, name); },
                                       platform::WalkListings::Reuse);
    std::sort(names.pictures.begin(), names.pictures.end());
    return names;
}

// The fixed names are only looked up (in the file system's own letter-case
// rule) when the folder may hold one of them, which saves a dozen failed
// lookups in the many game folders that hold none. A missing folder lists
// nothing.
std::string bannerIn(std::string_view folder, const FolderNames& names) {
    if (names.maybeFixedBanner) {
        std::string found = firstExisting(folder, {"banner.jpg", "banner.png", "header.jpg", "header.png", "hero.jpg",
                                                   "hero.png", "cover.jpg", "cover.png", "background.jpg",
                                                   "background.png", "splash.jpg", "splash.png"});
        if (!found.empty()) return found;
    }
    for (const auto& name : names.pictures)
        if (std::string path = entryPath(folder, name); platform::isFile(path)) return path;
    return {};
}

// A folder that lists no name that may be a logo needs no lookups; one that
// cannot be listed (but may still be searchable) is looked up.
std::string logoIn(std::string_view folder, const FolderNames& names) {
    if (names.listed && !names.maybeLogo) return {};
    if (!platform::isDir(folder)) return {};
    return firstExisting(folder, {"logo.png", "logo.jpg", "icon.png", "icon.jpg"});
}

std::pair<std::string, std::string> picturesIn(std::string_view folder, const FolderNames& names, bool banner,
                                               bool logo) {
    return {banner ? bannerIn(folder, names) : std::string(), logo ? logoIn(folder, names) : std::string()};
}

}  // namespace

std::string findLocalArtwork(std::string_view folder) { return bannerIn(folder, readNames(folder)); }

std::string findLocalLogo(std::string_view folder) { return logoIn(folder, readNames(folder)); }

std::pair<std::string, std::string> findLocalPictures(std::string_view folder, bool banner, bool logo) {
    if (!banner && !logo) return {};
    return picturesIn(folder, readNames(folder), banner, logo);
}

std::pair<std::string, std::string> findLocalPictures(std::string_view folder, const std::vector<std::string>& listed,
                                                      bool banner, bool logo) {
    if (!banner && !logo) return {};
    FolderNames names;
    names.listed = true;
    for (const auto& name : listed) addName(names, name);
    std::sort(names.pictures.begin(), names.pictures.end());
    return picturesIn(folder, names, banner, logo);
}

}  // namespace corvane
