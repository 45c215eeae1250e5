#include <gtest/gtest.h>

#include <filesystem>

#include "artwork/local_artwork.h"
#include "discovery/folder_listings.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/test_support.h"

namespace corvane {
namespace {

using platform::joinNative;

const bool kWindows = platform::kNativePathStyle == PathStyle::Windows;

// Files (and, ending in "/", folders) below a fresh folder.
void lay(const std::string& base, std::initializer_list<std::string_view> entries) {
    for (auto e : entries) {
        if (e.ends_with('/'))
            platform::makeDirs(joinNative(base, e));
        else
            test::writeText(joinNative(base, e), "x");
    }
}

// A relative name as the native path below base; empty stays empty.
std::string below(const std::string& base, std::string_view relative) {
    return relative.empty() ? std::string() : joinNative(base, relative);
}

TEST(LocalArtwork, SteamLibraryCache) {
    struct Case {
        std::initializer_list<std::string_view> files;
        std::string appID, banner, logo;
    };
    const Case cases[] = {
        {{"620_library_hero.jpg", "620_header.jpg", "620/620_library_hero.jpg"}, "620", "620_library_hero.jpg", ""},
        {{"620_header.jpg", "620/620_library_hero.jpg"}, "620", "620_header.jpg", ""},
        {{"620/620_header.jpg"}, "620", "620/620_header.jpg", ""},
        {{"620/620_library_hero.jpg", "620/620_header.jpg"}, "620", "620/620_library_hero.jpg", ""},
        {{"620_logo.png", "620/620_logo.png"}, "620", "", "620_logo.png"},
        {{"620/620_logo.png", "620/620_header.jpg"}, "620", "620/620_header.jpg", "620/620_logo.png"},
        {{"62_header.jpg", "6200_logo.png", "620_header.png"}, "620", "", ""},
        {{"620_header.jpg/"}, "620", "", ""},  // a folder is no picture
        {{"_header.jpg", "_logo.png"}, "", "", ""},
        // Newer clients: plain names in the app's folder, at times one folder deeper.
        {{"620/header.jpg", "620/library_hero.jpg", "620/logo.png"}, "620", "620/library_hero.jpg", "620/logo.png"},
        {{"620/620_header.jpg", "620/library_hero.jpg"}, "620", "620/620_header.jpg", ""},
        {{"620/bbb/header.jpg", "620/aaa/logo.png", "620/ccc/library_hero.jpg"}, "620", "620/bbb/header.jpg",
         "620/aaa/logo.png"},
        {{"620/header.jpg", "620/aaa/library_hero.jpg"}, "620", "620/header.jpg", ""},
        {{"620/aaa/deeper/header.jpg"}, "620", "", ""},
        // Steam caches the portrait of every owned title, the wide pictures
        // only of those opened: the portrait stands in, never ahead of them.
        {{"620_library_600x900.jpg", "620_logo.png"}, "620", "620_library_600x900.jpg", "620_logo.png"},
        {{"620/library_600x900.jpg"}, "620", "620/library_600x900.jpg", ""},
        {{"620/ab12/library_600x900.jpg", "620/ab12/logo.png"}, "620", "620/ab12/library_600x900.jpg",
         "620/ab12/logo.png"},
        {{"620_library_600x900.jpg", "620/library_600x900.jpg"}, "620", "620_library_600x900.jpg", ""},
        {{"620_library_600x900.jpg", "620/header.jpg"}, "620", "620/header.jpg", ""},
        {{"620/aaa/library_600x900.jpg", "620/bbb/header.jpg"}, "620", "620/bbb/header.jpg", ""},
    };
    for (const auto& c : cases) {
        test::TempDir steam;
        const std::string cache = joinNative(steam.path(), "appcache", "librarycache");
        lay(cache, c.files);
        const auto [banner, logo] = steamArtwork(steam.path(), c.appID);
        EXPECT_EQ(banner, below(cache, c.banner)) << *c.files.begin();
        EXPECT_EQ(logo, below(cache, c.logo)) << *c.files.begin();
        // Asked through listings, the second time answered from them.
        FolderListings listings;
        const PicturePathTests tests{[&](const std::string& p) { return listings.isFile(p); },
                                     [&](const std::string& p) { return listings.isDir(p); }};
        for (int round = 0; round < 2; ++round)
            EXPECT_EQ(steamArtworkIn({steam.path()}, c.appID, tests), std::pair(banner, logo))
                << *c.files.begin() << ", round " << round;
    }
}

TEST(LocalArtwork, EverySteamInstallationsCacheAnswers) {
    test::TempDir a, b;
    const std::string cacheA = joinNative(a.path(), "appcache", "librarycache");
    const std::string cacheB = joinNative(b.path(), "appcache", "librarycache");
    lay(cacheA, {"620_logo.png"});
    lay(cacheB, {"620_header.jpg", "620_logo.png"});
    const auto [banner, logo] = steamArtworkIn({a.path(), b.path()}, "620");
    EXPECT_EQ(banner, joinNative(cacheB, "620_header.jpg"));
    EXPECT_EQ(logo, joinNative(cacheA, "620_logo.png"));
    EXPECT_EQ(steamArtworkIn({}, "620"), (std::pair<std::string, std::string>{}));

    // A wide picture of a later installation before a portrait of an earlier one.
    lay(cacheA, {"730_library_600x900.jpg", "440_library_600x900.jpg"});
    lay(cacheB, {"730/header.jpg"});
    EXPECT_EQ(steamArtworkIn({a.path(), b.path()}, "730").first, joinNative(cacheB, "730", "header.jpg"));
    EXPECT_EQ(steamArtworkIn({a.path(), b.path()}, "440").first, joinNative(cacheA, "440_library_600x900.jpg"));
}

TEST(LocalArtwork, SteamLibraryCacheTakesOnlyNumbers) {
    test::TempDir steam;
    lay(joinNative(steam.path(), "appcache"), {"x_header.jpg", "librarycache/"});
    EXPECT_EQ(steamArtwork(steam.path(), "../x"), (std::pair<std::string, std::string>{}));
}

TEST(LocalArtwork, BannerInGameFolder) {
    struct Case {
        std::initializer_list<std::string_view> entries;
        std::string banner;
    };
    const Case cases[] = {
        {{"header.jpg", "banner.png"}, "banner.png"},
        {{"splash.png", "background.jpg", "Z_cover.png"}, "background.jpg"},  // fixed names first
        {{"Background_Art.png"}, ""},                                        // "background" is not a listing word
        {{"KeyArt_Hero.JPEG"}, "KeyArt_Hero.JPEG"},
        {{"b_cover.webp", "a_splash.png", "a_banner.gif"}, "a_splash.png"},  // name order; .gif is not taken
        {{"cover.png/", "cover_art.png/", "my_header.jpg"}, "my_header.jpg"},
        {{"art/banner.jpg", "readme.txt"}, ""},                              // sub-folders are not searched
    };
    for (const auto& c : cases) {
        test::TempDir game;
        lay(game.path(), c.entries);
        EXPECT_EQ(findLocalArtwork(game.path()), below(game.path(), c.banner)) << *c.entries.begin();
        // The scan's form answers both from one listing, and only what it is asked.
        EXPECT_EQ(findLocalPictures(game.path(), true, true),
                  std::make_pair(findLocalArtwork(game.path()), findLocalLogo(game.path())));
        EXPECT_EQ(findLocalPictures(game.path(), false, true).first, "");
    }
    test::TempDir game;
    EXPECT_EQ(findLocalArtwork(joinNative(game.path(), "missing")), "");
    lay(game.path(), {"BANNER.JPG"});
    // Windows finds the fixed name in any letter case; elsewhere the listing finds the file.
    EXPECT_EQ(findLocalArtwork(game.path()), joinNative(game.path(), kWindows ? "banner.jpg" : "BANNER.JPG"));
}

TEST(LocalArtwork, LogoInGameFolder) {
    struct Case {
        std::initializer_list<std::string_view> entries;
        std::string logo;
    };
    const Case cases[] = {
        {{"icon.png", "logo.jpg", "logo.png"}, "logo.png"},
        {{"icon.jpg", "icon.png/"}, "icon.jpg"},
        {{"game_logo.png", "art/logo.png"}, ""},  // no listing, no sub-folders
    };
    for (const auto& c : cases) {
        test::TempDir game;
        lay(game.path(), c.entries);
        EXPECT_EQ(findLocalLogo(game.path()), below(game.path(), c.logo)) << *c.entries.begin();
        lay(game.path(), {"cover.png"});
        EXPECT_EQ(findLocalPictures(game.path(), true, true),
                  std::make_pair(joinNative(game.path(), "cover.png"), below(game.path(), c.logo)));
        EXPECT_EQ(findLocalPictures(game.path(), true, false).second, "");
    }
    EXPECT_EQ(findLocalLogo(""), "");
    test::TempDir game;
    EXPECT_EQ(findLocalLogo(joinNative(game.path(), "missing")), "");
    lay(game.path(), {"LOGO.PNG"});
    // As with banners, the letter case of the lookups is the file system's own.
    EXPECT_EQ(findLocalLogo(game.path()), kWindows ? joinNative(game.path(), "logo.png") : "");
}

// A picture found in the listing keeps the folder as it was given, and links
// count as the files they lead to, as the lookups see them.
TEST(LocalArtwork, PathsAndLinksAsTheLookupsSeeThem) {
    test::TempDir game;
    lay(game.path(), {"my_header.jpg"});
    const std::string sep(1, preferredSeparator(platform::kNativePathStyle));
    const std::string given = game.path() + sep + "." + sep;
    EXPECT_EQ(findLocalArtwork(given), given + "my_header.jpg");
    if (kWindows) return;  // links need privileges on Windows
    namespace fs = std::filesystem;
    test::TempDir linked;
    lay(game.path(), {"art/"});
    const auto real = platform::fsPath(joinNative(game.path(), "my_header.jpg"));
    fs::create_symlink(real, platform::fsPath(joinNative(linked.path(), "z_cover.png")));
    fs::create_symlink(real, platform::fsPath(joinNative(linked.path(), "icon.jpg")));
    fs::create_symlink(platform::fsPath(joinNative(game.path(), "gone.png")),
                       platform::fsPath(joinNative(linked.path(), "a_banner.png")));  // leads nowhere
    fs::create_directory_symlink(platform::fsPath(joinNative(game.path(), "art")),
                                 platform::fsPath(joinNative(linked.path(), "logo.png")));  // a folder
    EXPECT_EQ(findLocalArtwork(linked.path()), joinNative(linked.path(), "z_cover.png"));
    EXPECT_EQ(findLocalLogo(linked.path()), joinNative(linked.path(), "icon.jpg"));
}

}  // namespace
}  // namespace corvane
