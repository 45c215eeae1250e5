/*
 * Checks that the library model, its visible list and its file agree, above all when several
 * writers change it at once. Each test starts from four stored entries, one of them hidden and one
 * a launcher, so the visible list is shorter than the file. The tests change entries through the
 * model or an open scan, then read the file back with a fresh LibraryStore.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <thread>

#include "library/library_model.h"
#include "library/library_store.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "rules/game_id.h"
#include "rules/identity.h"
#include "support/test_support.h"

namespace corvane {
namespace {

Game entry(std::string id, std::string name, GameKind kind = GameKind::Game) {
    Game g{.ID = std::move(id), .Name = std::move(name), .Kind = kind, .Source = "Test"};
    // Set once the other fields are filled in. The tests build an entry a second time with the
    // same id and name to get the id that the stored one has, so equal input must give an equal
    // result here.
    g.CorvaneGameID = ensureCorvaneGameID(g);
    return g;
}

std::vector<std::string> idsOf(const std::vector<Game>& games) {
    std::vector<std::string> ids;
    // Adds the developer after a slash when there is one, so a lost change shows up in a list of
    // ids: "a" against "a/Filled".
    for (const Game& g : games) ids.push_back(g.ID + (g.Developer.empty() ? "" : "/" + g.Developer));
    return ids;
}

class LibraryModelTest : public ::testing::Test {
protected:
    // Writes the file and the settings before the model loads them. The whole UserConfig is
    // replaced, not just its hidden list, so a repeated call also wipes launcher and favourite
    // settings left by an earlier row.
    void SetUp() override {
        ASSERT_TRUE(LibraryStore(path_).save({entry("a", "Alpha"), entry("b", "Beta"), entry("h", "Hidden"),
                                              entry("l", "Launcher", GameKind::Launcher)}));
        ASSERT_TRUE(settings_.update([](UserConfig& c) { c = UserConfig{.Hidden = {{"h", true}}}; }));
        library_.loadStored();
    }

    std::vector<std::string> visible() const {
        std::vector<std::string> ids;
        for (const ListedGame& l : *library_.visible()) ids.push_back(l.game->ID + (l.game->Developer.empty() ? "" : "/" + l.game->Developer));
        return ids;
    }
    std::vector<std::string> onDisk() const { return idsOf(LibraryStore(path_).load()); }

    // The order of these members matters: library_ is built from path_ and settings_, and both of
    // those need dir_.
    test::TempDir dir_;
    const std::string path_ = dir_.sub("library.json");
    SettingsStore settings_{dir_.sub("config.json")};
    LibraryModel library_{path_, settings_};
};

// Each row: a scan that holds Alpha in flight and has filed a new title
// ("n") meets another writer; what the page sees and what the file holds
// once the scan has finished.
TEST_F(LibraryModelTest, ConcurrentWritersDuringAScan) {
    const Game alpha = entry("a", "Alpha");
    struct Row {
        const char* writer;
        std::function<void()> write;
        std::vector<std::string> visible, file;
    };
    // Hidden "h" and launcher "l" stay in the file even where the view leaves them out. The row
    // that replaces the list expects "n" to vanish too: a replacement wins over what the running
    // scan has filed.
    const Row rows[] = {
        {"nobody", [] {}, {"a", "b", "n"}, {"a", "b", "h", "l", "n"}},
        {"a sync filling names by id",
         [&] {
             ASSERT_TRUE(library_.applyAll({{alpha.CorvaneGameID, [](Game& g) { g.Developer = "Filled"; }},
                                            {entry("b", "Beta").CorvaneGameID, [](Game& g) { g.Developer = "Too"; }}}));
         },
         {"a/Filled", "b/Too", "n"},
         {"a/Filled", "b/Too", "h", "l", "n"}},
        {"a sync replacing the list",
         [&] { ASSERT_TRUE(library_.replace({entry("a", "Alpha"), entry("z", "Zeta")})); },
         {"a", "z"},
         {"a", "z"}},
        {"a settings change showing launchers",
         [&] {
             ASSERT_TRUE(settings_.update([](UserConfig& c) { c.ShowLaunchers = true; }));
             // The view is expected to follow new settings once the model has been told of them.
             // The favourite row leaves this call out, as its lists don't change.
             library_.settingsChanged();
         },
         {"a", "b", "l", "n"},
         {"a", "b", "h", "l", "n"}},
        {"a restore of hidden entries",
         [&] {
             ASSERT_TRUE(settings_.update([](UserConfig& c) { c.Hidden.clear(); }));
             library_.settingsChanged();
         },
         {"a", "b", "h", "n"},
         {"a", "b", "h", "l", "n"}},
        {"a removal",
         [&] {
             ASSERT_TRUE(settings_.update([](UserConfig& c) { c.Hidden["b"] = true; }));
             library_.settingsChanged();
         },
         {"a", "n"},
         {"a", "b", "h", "l", "n"}},
        {"a favourite change",
         [&] { ASSERT_TRUE(settings_.update([](UserConfig& c) { c.Favorites["a"] = true; })); },
         {"a", "b", "n"},
         {"a", "b", "h", "l", "n"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.writer);
        // Starts each row from the same four entries; otherwise the changes of one writer would
        // show in the next row.
        SetUp();
        auto scan = library_.openScan({0, 0});
        ASSERT_TRUE(scan);
        EXPECT_FALSE(library_.openScan()) << "one scan at a time";
        const Game found = entry("n", "New");
        // Filed before the writer runs, so each row also shows what becomes of a title that the
        // scan has already handed over.
        scan->file(gameIdentityKey(found), found);
        // Takes the scan's copy of Alpha while it has no developer yet. Filing it later must not
        // undo "Filled", which the sync writes in between.
        const std::optional<Game> held = scan->earlierFor(alpha, gameIdentityKey(alpha), false);
        ASSERT_TRUE(held);
        row.write();
        // The scan files its copy of Alpha, made before the writer ran.
        scan->file(gameIdentityKey(alpha), *held);
        scan->finish();
        EXPECT_EQ(visible(), row.visible);
        EXPECT_EQ(onDisk(), row.file);
        EXPECT_EQ(idsOf(library_.entries()), row.file);
    }
}

// Writers on many threads at once: every change is kept, the file ends as
// the model, and the revision has moved with each change.
TEST_F(LibraryModelTest, ChangesFromManyThreadsAllReachTheFile) {
    const std::string alphaID = entry("a", "Alpha").CorvaneGameID;
    const std::uint64_t before = library_.revision();
    std::vector<std::jthread> writers;
    for (int t = 0; t < 8; ++t)
        writers.emplace_back([&, t] {
            // Each thread appends its own digit. An append reads the old text and writes a longer
            // one, so two changes running over each other would lose a digit.
            for (int i = 0; i < 25; ++i)
                EXPECT_TRUE(library_.apply(alphaID, [t](Game& g) { g.Publisher += std::to_string(t); }));
        });
    // Destroying a jthread joins it, so every change is done before the file is read.
    writers.clear();
    const std::vector<Game> stored = LibraryStore(path_).load();
    ASSERT_EQ(stored.size(), 4u);
    // 8 threads with 25 changes each make 200 characters.
    EXPECT_EQ(stored[0].Publisher.size(), 200u);
    for (char t = '0'; t < '8'; ++t) EXPECT_EQ(std::count(stored[0].Publisher.begin(), stored[0].Publisher.end(), t), 25);
    EXPECT_EQ(library_.entries()[0].Publisher, stored[0].Publisher);
    EXPECT_GE(library_.revision(), before + 200);

    const auto missing = library_.apply("CL-Game-ID000000000000000", [](Game&) {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
}

// A write that fails is the error of the change that asked for it; the
// change stays, and the next change writes both.
TEST_F(LibraryModelTest, AFailedSaveIsReportedAndTheNextChangeWritesIt) {
    // The file has to go first, since a folder can't be created under a name that a file holds.
    // The folder inside keeps the new one from being empty.
    std::filesystem::remove(platform::fsPath(path_));
    platform::makeDirs(platform::joinNative(path_, "inside"));  // a folder where the file belongs
    const auto failed = library_.apply(entry("a", "Alpha").CorvaneGameID, [](Game& g) { g.Developer = "One"; });
    EXPECT_FALSE(failed);
    EXPECT_EQ(visible(), (std::vector<std::string>{"a/One", "b"}));

    std::filesystem::remove_all(platform::fsPath(path_));
    ASSERT_TRUE(library_.apply(entry("b", "Beta").CorvaneGameID, [](Game& g) { g.Developer = "Two"; }));
    // The save writes the whole list, not just the changed entry, so "h" and "l" are back although
    // the file had been deleted.
    EXPECT_EQ(onDisk(), (std::vector<std::string>{"a/One", "b/Two", "h", "l"}));

    // Nothing changed and the file is the one last written: no write.
    const auto stamp = platform::fileStamp(path_);
    ASSERT_TRUE(library_.save());
    EXPECT_EQ(platform::fileStamp(path_), stamp);
}

}  // namespace
}  // namespace corvane
