/*
 * Decides which stored entries the page may see and builds the view of each. forEachGameView does
 * the work: it filters with isVisible, merges the entry with the user's settings and the runtime's
 * state, and passes the view to a callback. gameViews collects those views and gameViewsJSON turns
 * them into an array. The picture tests at the end stand apart from this path.
 */
#include "library/views.h"

#include "rules/classify.h"
#include "rules/identity.h"
#include "platform/fs.h"
#include "support/record_schema.h"
#include "support/text.h"

namespace corvane {

namespace {

// Both JSON forms are written from this one table, so a field added here appears in toJson and
// appendCompact alike.
constexpr auto kGameViewFields = std::to_array<Field<GameView>>({
    {"id", &GameView::ID},
    {"corvane_game_id", &GameView::CorvaneGameID},
    {"name", &GameView::Name},
    {"publisher", &GameView::Publisher},
    {"developer", &GameView::Developer},
    {"manufacturer", &GameView::Manufacturer},
    {"kind", &GameView::Kind},
    {"install_location", &GameView::InstallLocation},
    {"size_bytes", &GameView::SizeBytes},
    {"source", &GameView::Source},
    {"has_banner", &GameView::HasBanner},
    {"has_logo", &GameView::HasLogo},
    {"favorite", &GameView::Favorite},
    {"last_played", &GameView::LastPlayed},
    {"play_time", &GameView::PlayTime},
    {"launch_state", enumMember<&GameView::LaunchState>()},
    {"can_close", &GameView::CanClose},
    {"owned", &GameView::Owned},
    {"installed", &GameView::Installed},
});

}  // namespace

Json toJson(const GameView& v) { return recordToJson(v, kGameViewFields); }

void appendCompact(std::string& out, const GameView& v) { appendRecord(out, v, kGameViewFields, -1); }

bool isVisible(const Game& g, const UserConfig& cfg) {
    if (isBlockedEntry(g.Name, g.InstallLocation)) return false;
    // Being listed in Hidden is not enough: an id stored with false stays visible.
    if (auto it = cfg.Hidden.find(g.ID); it != cfg.Hidden.end() && it->second) return false;
    if (g.Kind == GameKind::Launcher && !cfg.ShowLaunchers) return false;
    if (g.Kind == GameKind::App && !cfg.ShowExternalApps) return false;
    return true;
}

void forEachGameView(const std::vector<ListedGame>& games, const UserConfig& cfg, const LaunchStateOf& launchState,
                     const std::function<void(GameView&)>& visit) {
    for (const auto& entry : games) {
        // The pointer is followed unchecked, so each listed entry must carry a game that outlives
        // this call.
        const Game& g = *entry.game;
        if (!isVisible(g, cfg)) continue;
        GameView v;
        v.ID = g.ID;
        v.CorvaneGameID = g.CorvaneGameID;
        v.Name = g.Name;
        v.Publisher = g.Publisher;
        v.Developer = g.Developer;
        // A stored manufacturer wins; only an empty one is worked out from the name, publisher and
        // source.
        v.Manufacturer = g.Manufacturer.empty() ? manufacturerFrom(g.Name, g.Publisher, g.Source) : g.Manufacturer;
        v.Kind = kindText(g);
        v.InstallLocation = g.InstallLocation;
        v.SizeBytes = g.SizeBytes;
        v.Source = g.Source;
        v.HasBanner = entry.HasBanner;
        v.HasLogo = entry.HasLogo;
        if (auto it = cfg.Favorites.find(g.ID); it != cfg.Favorites.end()) v.Favorite = it->second;
        v.LastPlayed = g.LastPlayed;
        // The later of the two times wins: 500 in the entry and 800 in the settings give 800, and
        // an id the settings lack keeps the entry's own time.
        if (auto it = cfg.LastPlayed.find(g.ID); it != cfg.LastPlayed.end()) v.LastPlayed = std::max(v.LastPlayed, it->second);
        v.PlayTime = g.PlayTime;
        // An empty function, the default for gameViews, is skipped and leaves the view Idle. Owned
        // and Installed are set after this call, so whatever it writes to them is replaced.
        if (launchState) launchState(g.ID, v);
        v.Owned = g.Owned;
        v.Installed = g.Installed;
        // The view is built anew for each entry and passed by mutable reference, so the callback
        // may move its strings out, as gameViews does. A reference kept past the call would
        // dangle.
        visit(v);
    }
}

std::vector<GameView> gameViews(const std::vector<ListedGame>& games, const UserConfig& cfg,
                                const LaunchStateOf& launchState) {
    std::vector<GameView> views;
    views.reserve(games.size());
    forEachGameView(games, cfg, launchState, [&](GameView& v) { views.push_back(std::move(v)); });
    return views;
}

Json gameViewsJSON(const std::vector<ListedGame>& games, const UserConfig& cfg, const LaunchStateOf& launchState) {
    Json array = Json::array();
    for (const auto& v : gameViews(games, cfg, launchState)) array.push_back(toJson(v));
    return array;
}

bool namesWebImage(std::string_view path) {
    if (path.empty()) return false;
    const std::size_t dot = path.rfind('.');
    // A separator after the last dot means the dot belongs to a folder: "art.png/cover" has no
    // extension and is refused, while "art/cover.PNG" passes once lowered.
    if (dot == std::string_view::npos || path.find_first_of("\\/", dot) != std::string_view::npos) return false;
    const std::string ext = toLowerASCII(path.substr(dot));
    return ext == ".jpg" || ext == ".jpeg" || ext == ".png" || ext == ".gif" || ext == ".webp" || ext == ".ico";
}

// The name is tested first, so a path without a picture extension costs no disk access.
bool isWebImage(std::string_view path) { return namesWebImage(path) && platform::isFile(path); }

}  // namespace corvane
