#pragma once
// One library entry, as every subsystem passes it around (by value).
#include <cstdint>
#include <string>
#include <string_view>

#include "support/boxed.h"

namespace corvane {

// The source of the entries the user added by hand.
inline constexpr std::string_view kAddedSource = "Added by you";

// The fields of an entry that the user may set by hand, as bits of
// Game::UserSet: what the user set wins over every later find.
enum UserField : std::int64_t {
    UserName = 1 << 0,
    UserBanner = 1 << 1,
    UserLogo = 1 << 2,
    UserProgram = 1 << 3,  // LaunchTarget and Executable together
    UserArgs = 1 << 4,
    UserStartIn = 1 << 5,
};

// What the scans last found for the fields the user set, so that undoing the
// user's choices brings it back.
struct FoundFields {
    std::string Name;
    std::string BannerPath;
    std::string LogoPath;
    std::string LaunchTarget;
    std::string Executable;
    std::string LaunchArgs;
    std::string WorkDir;

    bool operator==(const FoundFields&) const = default;
};

// What an entry is. Each kind's text is in jsonText alone; an empty or
// missing kind reads as Game (here and nowhere else), and a text that names
// no kind of this program reads as Other, keeps its text (Game::OtherKind)
// and counts as neither launcher nor app.
enum class GameKind : std::uint8_t { Game, Launcher, App, Other };

inline std::string_view jsonText(GameKind kind) {
    switch (kind) {
        case GameKind::Game: return "game";
        case GameKind::Launcher: return "launcher";
        case GameKind::App: return "app";
        case GameKind::Other: break;
    }
    return {};
}

inline GameKind fromJsonText(std::string_view text, GameKind) {
    if (text.empty()) return GameKind::Game;
    for (GameKind kind : {GameKind::Game, GameKind::Launcher, GameKind::App})
        if (text == jsonText(kind)) return kind;
    return GameKind::Other;
}

struct Game {
    std::string ID;
    std::string CorvaneGameID;
    std::string Name;
    std::string Publisher;
    std::string Developer;
    std::string StoreAppID;
    std::string Manufacturer;
    GameKind Kind = GameKind::Game;
    std::string InstallLocation;
    std::string LaunchTarget;
    std::string LaunchArgs;
    // The folder the program starts in; empty: the install folder.
    std::string WorkDir;
    std::int64_t SizeBytes = 0;
    std::string BannerPath;
    std::string LogoPath;
    std::string Executable;
    std::string Source;
    bool Owned = false;
    bool Installed = false;
    std::int64_t LastPlayed = 0;
    // Seconds played in all: the store's figure when it was first taken over,
    // what the store counted since that the launcher did not see, and every
    // session the launcher measured.
    std::int64_t PlayTime = 0;
    // Of a scan's find: the play time its store keeps now (0: none). Of a
    // stored entry: the store's figure as last taken over.
    std::int64_t StorePlayTime = 0;
    // Seconds the launcher measured that the store's figure has not yet
    // grown by: the store counts those sessions too, so its growth is added
    // only beyond them.
    std::int64_t MeasuredSinceStore = 0;
    // The stored text of a kind of Kind Other; empty for every other kind.
    std::string OtherKind;
    // Unix seconds of the last enrichment whose web sources all answered
    // that they had nothing more for this title; 0: none. Scans leave the
    // web alone for such a title for a while.
    std::int64_t ArtworkNotFoundAt = 0;
    // UserField bits of the fields the user set by hand, and what the scans
    // found for them (absent while the user set nothing a scan knows of).
    std::int64_t UserSet = 0;
    Boxed<FoundFields> Found;

    bool operator==(const Game&) const = default;
};

// The kind's text, as the file and the page show it: compared exactly, as
// texts, wherever two kinds are compared.
inline std::string_view kindText(const Game& g) { return g.Kind == GameKind::Other ? g.OtherKind : jsonText(g.Kind); }

inline void setKind(Game& g, std::string_view text) {
    g.Kind = fromJsonText(text, GameKind::Game);
    g.OtherKind = g.Kind == GameKind::Other ? std::string(text) : std::string();
}

}  // namespace corvane
