/*
 * Follows library entries from the stored list to what a page shows. Games are put into a list,
 * where the picture flags are settled, and the user's settings are applied when views are asked
 * for: they hide entries, mark favourites and supply play times, and a callback adds the running
 * state. The last test runs the same path through the library model, which first shows the file as
 * stored and then compares it with the disk. Order matters there, because a new list and a new
 * revision may appear only when something really changed.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "library/game_list.h"
#include "library/library_model.h"
#include "library/library_store.h"
#include "library/views.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/test_support.h"

namespace corvane {
namespace {

TEST(Visibility, BlockedHiddenLaunchersAndApps) {
    UserConfig cfg;
    // The stored value decides, not the presence of the key: "unhidden" has an entry too and stays
    // visible.
    cfg.Hidden = {{"hidden", true}, {"unhidden", false}};
    // The entry "blocked" has nothing but its name to set it apart from "game", so the name is
    // what gets it dropped. "odd" carries the text "Launcher" under GameKind::Other, which must
    // not make it count as a launcher.
    const std::vector<Game> games{
        {.ID = "game", .Name = "Game"},
        {.ID = "blocked", .Name = "Unreal Engine 5"},
        {.ID = "hidden", .Name = "Hidden"},
        {.ID = "unhidden", .Name = "Unhidden"},
        {.ID = "launcher", .Name = "Steam", .Kind = GameKind::Launcher},
        {.ID = "app", .Name = "Editor", .Kind = GameKind::App},
        {.ID = "odd", .Name = "Odd", .Kind = GameKind::Other, .OtherKind = "Launcher"},
    };
    // Joins the ID and the kind's text, so one comparison covers which entries pass, their order
    // and how each kind is written.
    auto ids = [&](const UserConfig& c) {
        std::vector<std::string> out;
        for (const auto& g : games)
            if (isVisible(g, c)) out.push_back(g.ID + "/" + std::string(kindText(g)));
        return out;
    };
    EXPECT_EQ(ids(cfg), (std::vector<std::string>{"game/game", "unhidden/game", "odd/Launcher"}));
    cfg.ShowLaunchers = true;
    cfg.ShowExternalApps = true;
    // The two switches bring back only their own kinds. The blocked name and the hidden entry stay
    // out.
    EXPECT_EQ(ids(cfg), (std::vector<std::string>{"game/game", "unhidden/game", "launcher/launcher", "app/app", "odd/Launcher"}));
}

TEST(Views, JoinSettingsRuntimeAndPictures) {
    test::TempDir dir;
    // The capital extension shows that case is ignored, and the bitmap is a file that exists but
    // has a type that is not accepted.
    const std::string jpg = dir.sub("banner.JPG"), bmp = dir.sub("logo.bmp");
    test::writeText(jpg, "x");
    test::writeText(bmp, "x");
    // The picture flags are settled in this call, so both files must exist by now. Entry "b" names
    // a folder as its banner.
    const GameListCopy list = listOf({
        {.ID = "a", .Name = "Alpha", .Publisher = "Valve", .BannerPath = jpg, .LogoPath = bmp,
         .Source = "Steam", .LastPlayed = 100},
        {.ID = "b", .Name = "Beta", .Manufacturer = "Stored", .BannerPath = dir.path(), .LastPlayed = 300},
        {.ID = "c", .Name = "Gamma"},
    });
    // Only "b" is touched, so "a" shows the values a view has when the callback leaves it alone.
    const auto runtime = [](const std::string& id, GameView& v) {
        if (id == "b") {
            v.LaunchState = RunState::Running;
            v.CanClose = true;
        }
    };
    UserConfig cfg;
    cfg.Favorites = {{"a", true}, {"b", false}};
    // The later of the two times wins: for "a" 200 from the settings beats 100 from the list, for
    // "b" the list's 300 beats 200.
    cfg.LastPlayed = {{"a", 200}, {"b", 200}};
    cfg.Hidden = {{"c", true}};  // removed after the list was built
    // The pictures were judged when the list was stored: their files going
    // later changes nothing until the list is stored again.
    std::filesystem::remove(platform::fsPath(jpg));
    auto views = gameViews(*list, cfg, runtime);
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0].Kind, "game");
    // Entry "a" has no manufacturer and shows its publisher instead; "b" below keeps the one it
    // was given.
    EXPECT_EQ(views[0].Manufacturer, "Valve");
    EXPECT_TRUE(views[0].HasBanner);
    EXPECT_FALSE(views[0].HasLogo);
    EXPECT_TRUE(views[0].Favorite);
    EXPECT_EQ(views[0].LastPlayed, 200);
    EXPECT_EQ(views[0].LaunchState, RunState::Idle);
    EXPECT_FALSE(views[0].CanClose);
    EXPECT_EQ(views[1].Manufacturer, "Stored");
    EXPECT_FALSE(views[1].HasBanner);  // a folder is no picture
    EXPECT_EQ(views[1].LastPlayed, 300);
    EXPECT_EQ(views[1].LaunchState, RunState::Running);
    EXPECT_TRUE(views[1].CanClose);

    const std::string json = compactJSON(gameViewsJSON(*list, cfg)[0]);
    // The first 40 characters end just after the A of "Alpha", which pins the order of the first
    // three keys.
    EXPECT_EQ(json.substr(0, 40), R"({"id":"a","corvane_game_id":"","name":"A)");
    EXPECT_EQ(json.find("banner_path"), std::string::npos);
    EXPECT_EQ(compactJSON(gameViewsJSON({}, cfg)), "[]");
    // Building a list again looks at the disk again, and the banner was removed above.
    EXPECT_FALSE(listOf({{.ID = "a", .Name = "Alpha", .BannerPath = jpg}})->at(0).HasBanner);
}

TEST(Views, WebImageExtensionsAndFindGame) {
    test::TempDir dir;
    // The only dot is in the folder's name. Searching the whole path for the last dot would give
    // "y/banner" as an extension.
    const std::string folderWithDot = dir.sub("x.y");
    platform::makeDirs(folderWithDot);
    const std::string noExt = platform::joinNative(folderWithDot, "banner");
    test::writeText(noExt, "x");
    struct Case {
        std::string name;
        bool image;
    };
    // Case does not matter, and only the last extension counts, so a.png.txt is no picture.
    const Case cases[] = {{"a.png", true}, {"a.JPEG", true}, {"a.webp", true}, {"a.ico", true},
                          {"a.gif", true}, {"a.bmp", false}, {"a.png.txt", false}};
    for (const auto& c : cases) {
        const std::string p = dir.sub(c.name);
        test::writeText(p, "x");
        EXPECT_EQ(isWebImage(p), c.image) << c.name;
    }
    EXPECT_FALSE(isWebImage(noExt));
    EXPECT_FALSE(isWebImage(dir.sub("missing.png")));
    EXPECT_FALSE(isWebImage(""));

    GameList list;
    // Two entries share the ID "x": the first one is found. IDs are compared with case, so "X"
    // finds nothing.
    list.publish(listOf({{.ID = "x", .Name = "First"}, {.ID = "x", .Name = "Second"}, {.ID = "y", .Name = "Third"}}));
    EXPECT_EQ(list.find("x")->Name, "First");
    EXPECT_FALSE(list.find("X").has_value());
    EXPECT_EQ(list.find("y")->Name, "Third");
}

// Start-up shows the stored library before looking at any file; the look that
// follows corrects what changed and leaves an unchanged list as it is (a new
// list would make every page redraw).
TEST(Views, StartUpListIsCheckedAfterwards) {
    test::TempDir dir;
    const std::string present = dir.sub("games/Present"), banner = dir.sub("art/banner.png");
    platform::makeDirs(present);
    test::writeText(banner, "x");
    const std::string path = dir.sub("library.json");
    // Each entry differs from the disk in its own way: "a" is stored as not installed though its
    // folder exists, "b" is stored as installed though its folder is gone, and "c" names no folder
    // at all.
    ASSERT_TRUE(LibraryStore(path).save({{.ID = "a", .Name = "A", .InstallLocation = present, .BannerPath = banner},
                                         {.ID = "b",
                                          .Name = "B",
                                          .InstallLocation = dir.sub("games/Gone"),
                                          .BannerPath = dir.sub("art/gone.png"),
                                          .LogoPath = dir.sub("art/logo.txt"),
                                          .Installed = true},
                                         {.ID = "hidden", .Name = "Hidden", .Installed = true},
                                         {.ID = "c", .Name = "C", .Installed = true}}));
    SettingsStore settings(dir.sub("config.json"));
    ASSERT_TRUE(settings.update([](UserConfig& c) { c.Hidden["hidden"] = true; }));
    LibraryModel library(path, settings);
    library.loadStored();
    const GameListCopy before = library.visible();
    ASSERT_EQ(before->size(), 3u);  // the hidden entry is left out
    EXPECT_EQ(library.size(), 4u);  // but kept
    EXPECT_FALSE((*before)[0].game->Installed);  // as stored
    EXPECT_FALSE((*before)[0].game->CorvaneGameID.empty());  // the load repairs are made
    // Before the check a picture is judged by its name alone: gone.png counts although it does not
    // exist, logo.txt does not.
    EXPECT_TRUE((*before)[1].HasBanner);  // named, not yet looked at
    EXPECT_FALSE((*before)[1].HasLogo);
    const std::uint64_t revision = library.revision();
    library.checkFiles();
    const GameListCopy after = library.visible();
    ASSERT_NE(after, before);
    EXPECT_GT(library.revision(), revision);
    struct Expect {
        bool installed, banner, logo;
    };
    // In stored order a, b, c. "c" stays installed because it has no folder that could be found
    // missing.
    const Expect expected[] = {{true, true, false}, {false, false, false}, {true, false, false}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ((*after)[i].game->Installed, expected[i].installed) << i;
        EXPECT_EQ((*after)[i].HasBanner, expected[i].banner) << i;
        EXPECT_EQ((*after)[i].HasLogo, expected[i].logo) << i;
    }
    const std::uint64_t checked = library.revision();
    library.checkFiles();
    // Nothing changed on disk since the first check, so the very same list and revision must
    // remain.
    EXPECT_EQ(library.visible(), after);
    EXPECT_EQ(library.revision(), checked);

    // A damaged file shows nothing, not the entries before the damage.
    test::writeText(path, R"([{"id":"a","name":"A"},{"id":"b")");
    // The first object in the file is complete, yet it is dropped with the broken one, and the
    // list shown until now is replaced by an empty one.
    library.loadStored();
    EXPECT_EQ(library.visible()->size(), 0u);
}

}  // namespace
}  // namespace corvane
