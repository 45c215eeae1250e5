// Every record is written by two encoders (a document for replies and tests,
// text written directly for files and polls) and read by one decoder, all
// from one field table. Generated records hold them to the same bytes.
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <random>

#include "library/library_store.h"
#include "library/user_config.h"
#include "library/views.h"

namespace corvane {
namespace {

// Random records drawn from a fixed seed are encoded both ways and compared byte for byte, then
// library entries and settings are also decoded and encoded again. The generator holds one random
// engine that all its draws advance, so adding, removing or reordering a draw changes the records
// that follow. Even rounds use well-formed UTF-8 and odd rounds may mix in broken bytes. Equality
// of the decoded values is asked for in the even rounds alone, while the bytes must agree in both
// kinds.
class Generator {
public:
    explicit Generator(std::uint32_t seed) : random_(seed) {}

    // Texts of every kind the escaping must tell apart; `valid` leaves out
    // the pieces that are not UTF-8, which the writers replace.
    std::string text(bool valid = true) {
        // The two pieces that are not UTF-8 must stay last, at indexes 18 and 19, because text()
        // leaves them out by lowering its upper bound to 17. No piece starts with a lone
        // continuation byte, so joining pieces cannot complete the cut-off \xC3.
        static const std::array<std::string_view, 20> pieces{
            "a",  "Zz9", " ",      "\"",       "\\",       "/",    "<",        ">",    "&",    "'",
            "\n", "\t",  "\x01",   "\x1F",     "\x7F",     "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x8E\xAE", "\xFF", "\xC3"};
        std::string out;
        // A length of 0 gives the empty text, so empty fields turn up among the records too.
        const int length = pick(0, 8);
        for (int i = 0; i < length; ++i) {
            // Mostly plain ASCII, as most real names and paths are.
            std::string_view piece = pieces[pick(0, 3) == 0 ? pick(0, valid ? 17 : 19) : pick(0, 2)];
            out += piece;
        }
        return out;
    }
    // Zero and both ends of the 64-bit range get one draw in five each. The other two fifths fall
    // to the default case, a value within a million million either way.
    std::int64_t number() {
        switch (pick(0, 4)) {
            case 0: return 0;
            case 1: return std::numeric_limits<std::int64_t>::max();
            case 2: return std::numeric_limits<std::int64_t>::min();
            default: return std::uniform_int_distribution<std::int64_t>(-1'000'000'000'000, 1'000'000'000'000)(random_);
        }
    }
    bool flag() { return pick(0, 1) == 1; }
    // The member pointer picks the kind of value, flag or number, so one function fills all the
    // maps of the settings. A repeated key overwrites its earlier entry, so three draws can leave
    // fewer than three entries.
    template <class V>
    std::map<std::string, V> map(bool valid, V (Generator::*value)()) {
        std::map<std::string, V> out;
        for (int i = pick(0, 3); i > 0; --i) out[text(valid)] = (this->*value)();
        return out;
    }

    // Braced initialisers are evaluated from left to right, so the draws happen in field order and
    // a seed gives the same game on each run.
    Game game(bool valid) {
        Game g{.ID = text(valid), .CorvaneGameID = text(valid), .Name = text(valid), .Publisher = text(valid),
                    .Developer = text(valid), .StoreAppID = pick(0, 1) ? text(valid) : "",
                    .Manufacturer = text(valid), .InstallLocation = text(valid),
                    .LaunchTarget = text(valid), .LaunchArgs = text(valid), .SizeBytes = number(),
                    .BannerPath = text(valid), .LogoPath = text(valid), .Executable = text(valid),
                    .Source = text(valid), .Owned = flag(), .Installed = flag(), .LastPlayed = number()};
        // The kind goes in as text, which also brings in the empty text and one that names no
        // kind.
        setKind(g, kind());
        return g;
    }
    UserConfig settings(bool valid) {
        return UserConfig{.Consent = flag(), .LastScan = number(), .ShowLaunchers = flag(),
                          .ShowExternalApps = flag(), .Favorites = map(valid, &Generator::flag),
                          .LastPlayed = map(valid, &Generator::number), .Hidden = map(valid, &Generator::flag),
                          .ScannerRevision = number()};
    }
    GameView view(bool valid) {
        return GameView{.ID = text(valid), .CorvaneGameID = text(valid), .Name = text(valid),
                        .Publisher = text(valid), .Developer = text(valid), .Manufacturer = text(valid),
                        .Kind = kind(), .InstallLocation = text(valid), .SizeBytes = number(),
                        .Source = text(valid), .HasBanner = flag(), .HasLogo = flag(), .Favorite = flag(),
                        .LastPlayed = number(), .LaunchState = launchState(), .CanClose = flag(), .Owned = flag(),
                        .Installed = flag()};
    }

private:
    // Both ends are included: pick(0, 4) can return five values, which is why it fits the five
    // kinds below.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    std::string kind() {
        // "" reads as a game; a text that names no kind is kept as it was.
        static const std::array<std::string_view, 5> kinds{"game", "launcher", "app", "", "Launcher"};
        return std::string(kinds[pick(0, 4)]);
    }
    // The number is cast straight to the enum, so a state with a value above 2 would not be
    // generated until this bound is raised.
    RunState launchState() { return static_cast<RunState>(pick(0, 2)); }

    std::mt19937 random_;
};

constexpr int kRounds = 300;

TEST(RecordSchema, LibraryEntriesWriteTheDocumentsBytesAndReadBackUnchanged) {
    Generator gen(1);
    for (int round = 0; round < kRounds; ++round) {
        const bool valid = round % 2 == 0;
        std::vector<Game> games;
        // Lists hold 0 to 3 games. As validity follows the same counter, valid rounds have 0 or 2
        // games and the others 1 or 3; round 0 covers the empty list.
        for (int i = round % 4; i > 0; --i) games.push_back(gen.game(valid));
        Json array = Json::array();
        for (const auto& g : games) array.push_back(toJson(g));
        const std::string text = encodeGameCache(games);
        ASSERT_EQ(text, indentedJSON(array)) << "round " << round;
        // A rescan that changed nothing must find the file's own bytes again.
        ASSERT_EQ(encodeGameCache(decodeGameCache(text)), text) << "round " << round;
        // Broken bytes are replaced on writing, so a game that held them cannot come back equal;
        // only the valid rounds can ask for this.
        if (valid) ASSERT_EQ(decodeGameCache(text), games) << "round " << round;
    }
}

TEST(RecordSchema, SettingsWriteTheDocumentsBytesAndReadBackUnchanged) {
    Generator gen(2);
    for (int round = 0; round < kRounds; ++round) {
        const bool valid = round % 2 == 0;
        const UserConfig cfg = gen.settings(valid);
        const std::string text = encodeUserConfig(cfg);
        ASSERT_EQ(text, indentedJSON(toJson(cfg))) << "round " << round;
        ASSERT_EQ(encodeUserConfig(decodeUserConfig(text)), text) << "round " << round;
        // This compares the three maps as well, keys included, which again needs texts that the
        // writer did not alter.
        if (valid) ASSERT_EQ(decodeUserConfig(text), cfg) << "round " << round;
    }
}

TEST(RecordSchema, ViewsWrittenDirectlyMatchTheirDocuments) {
    Generator gen(3);
    for (int round = 0; round < kRounds; ++round) {
        const GameView view = gen.view(round % 2 == 0);
        std::string text;
        // The text is appended to whatever the string already holds, so each round starts with an
        // empty one. Views are compared in one direction here, with no reading back.
        appendCompact(text, view);
        ASSERT_EQ(text, compactJSON(toJson(view))) << "round " << round;
    }
}

}  // namespace
}  // namespace corvane
