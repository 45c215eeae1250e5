#include "rules/identity.h"

#include <array>
#include <tuple>

#include "rules/normalize.h"
#include "rules/user_choices.h"
#include "platform/native_path.h"
#include "support/case_fold.h"
#include "support/path_text.h"
#include "support/text.h"

namespace corvane {
namespace {

constexpr std::array<std::string_view, 6> kBlockedTitles = {
    "Launcher Prerequisites (x64)", "Quixel Bridge", "Steamworks Common Redistributables",
    "UE4 Prerequisites (x64)",      "Rockstar Games SDK", "Unreal Engine"};

constexpr std::array<std::string_view, 5> kBlockedKeywords = {
    "launcherprerequisites", "steamworkscommonredistributables", "ue4prerequisites", "rockstargamessdk",
    "unrealengine"};

struct LegacyTitle {
    std::string_view title;
    std::initializer_list<std::string_view> keywords;
};

const LegacyTitle kLegacyTitles[] = {
    {"Transformers: The Game", {"transformersthegame", "transformersgame2007"}},
    {"Transformers: Revenge of the Fallen", {"transformersrevengeofthefallen", "transformersrotf"}},
    {"Transformers: War for Cybertron", {"transformerswarforcybertron", "transformerswfc"}},
    {"Transformers: Fall of Cybertron", {"transformersfallofcybertron", "transformersfoc"}},
    {"Transformers: Rise of the Dark Spark", {"transformersriseofthedarkspark", "transformersrotds"}},
    {"Transformers: Devastation", {"transformersdevastation"}},
    {"Transformers: EarthSpark \xE2\x80\x93 Expedition", {"transformersearthsparkexpedition", "earthsparkexpedition"}},
};

int sourcePriority(std::string_view source) {
    if (source == "Steam") return 10;
    if (source == "Epic Games") return 9;
    if (source == "Battle.net") return 8;
    if (source == "GOG") return 7;
    if (source == "EA" || source == "Riot" || source == "Xbox" || source == "Ubisoft" || source == "Rockstar Games")
        return 6;
    // The launchers of other stores know their games better than the system's
    // records of them; a shortcut knows no more than a name and a program.
    if (source == "Amazon" || source == "Heroic" || source == "Lutris" || source == "Bottles" || source == "itch.io")
        return 5;
    if (source == "Installed") return 3;
    if (source == "Steam Shortcut") return 2;
    return 1;
}

std::string folderName(std::string_view path) {
    return baseName(cleanPath(path, platform::kNativePathStyle), platform::kNativePathStyle);
}

// "ue" + 4 or 5 + at least one more digit, nothing else: engine folders like UE_5.1.
bool isEngineFolderName(std::string_view n) {
    if (n.size() < 4 || n.substr(0, 2) != "ue" || (n[2] != '4' && n[2] != '5')) return false;
    for (char c : n.substr(3))
        if (c < '0' || c > '9') return false;
    return true;
}

bool isBlockedFolder(std::string_view folder) {
    if (folder.empty()) return false;
    // Both engine paths have a "_", which lower-casing neither makes nor
    // takes away: most paths have none and need no lower-cased copy.
    if (folder.find('_') != std::string_view::npos) {
        std::string lower = lowerCaseText(folder);
        for (char& c : lower)
            if (c == '/') c = '\\';
        if (lower.find("\\epic games\\ue_") != std::string::npos ||
            lower.find("\\epicgames\\ue_") != std::string::npos)
            return true;
    }
    return isEngineFolderName(normalizeName(folderName(folder)));
}

std::string trimmedLower(std::string_view text) { return lowerCaseText(trimSpace(text)); }

}  // namespace

std::string lowerCaseText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // KELVIN SIGN (E2 84 AA) and CAPITAL I WITH DOT ABOVE (C4 B0).
        if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x84' && text[i + 2] == '\xAA') {
            out += 'k';
            i += 2;
        } else if (c == '\xC4' && i + 1 < text.size() && text[i + 1] == '\xB0') {
            out += 'i';
            i += 1;
        } else {
            out += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        }
    }
    return out;
}

bool isBlockedTitle(std::string_view title) {
    const std::string n = normalizeName(title);
    if (n.empty()) return true;
    // Normalised once: this runs several times per title in a scan.
    static const auto normalizedBlocked = [] {
        std::array<std::string, kBlockedTitles.size()> out;
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = normalizeName(kBlockedTitles[i]);
        return out;
    }();
    for (const auto& blocked : normalizedBlocked)
        if (n == blocked) return true;
    for (auto keyword : kBlockedKeywords)
        if (n.find(keyword) != std::string::npos) return true;
    return false;
}

bool isBlockedEntry(std::string_view title, std::string_view folder) {
    return isBlockedTitle(title) || isBlockedFolder(folder);
}

std::string legacyTitleFor(std::string_view text) {
    const std::string n = normalizeName(text);
    for (const auto& row : kLegacyTitles)
        for (auto keyword : row.keywords)
            if (n.find(keyword) != std::string::npos) return std::string(row.title);
    return {};
}

std::string steamAppKey(const Game& g) {
    std::string id = lowerCaseText(trimSpace(g.ID));
    return id.size() > 6 && id.starts_with("steam:") ? id : std::string();
}

bool steamRecordOutranks(const Game& a, std::int64_t aTime, const Game& b, std::int64_t bTime) {
    return std::tuple(a.Installed, a.SizeBytes, aTime) > std::tuple(b.Installed, b.SizeBytes, bTime);
}

bool filedByFolder(const Game& g) {
    return g.Installed && !trimSpace(g.InstallLocation).empty() && g.Source != "Steam Shortcut" &&
           g.Source != kAddedSource;
}

std::string gameIdentityKey(const Game& g) {
    if (filedByFolder(g))
        return "path:" + foldCase(cleanPath(g.InstallLocation, platform::kNativePathStyle));
    if (!trimSpace(g.StoreAppID).empty()) return trimmedLower(g.Source) + ":store:" + trimmedLower(g.StoreAppID);
    if (!trimSpace(g.ID).empty()) return "id:" + trimmedLower(g.ID);
    if (!trimSpace(g.Name).empty()) return "name:" + normalizeName(g.Name);
    return {};
}

bool preferDuplicate(const Game& a, const Game& b) {
    const int pa = sourcePriority(a.Source), pb = sourcePriority(b.Source);
    if (pa != pb) return pa > pb;
    if (kindText(a) != kindText(b)) return a.Kind == GameKind::Game;
    const std::string folder = normalizeName(folderName(a.InstallLocation));
    if (folder.empty()) return false;
    const std::string na = normalizeName(a.Name), nb = normalizeName(b.Name);
    if ((na == folder) != (nb == folder)) return na == folder;
    return na.find(folder) != std::string::npos && nb.find(folder) != std::string::npos && na.size() < nb.size();
}

Game mergeExistingGame(const Game& earlier, const Game& found, const FileTest& isFile) {
    bool bannerIsFile = false;
    return mergeExistingGame(earlier, found, isFile, bannerIsFile);
}

namespace {

// foundWins: the find is the better record and starts the merge.
Game mergeGames(const Game& earlier, const Game& found, const FileTest& isFile, bool& bannerIsFile, bool foundWins);

}  // namespace

Game mergeExistingGame(const Game& earlier, const Game& found, const FileTest& isFile, bool& bannerIsFile) {
    return mergeGames(earlier, found, isFile, bannerIsFile, preferDuplicate(found, earlier));
}

bool mergeKeepsEarlierPublisher(const Game& earlier, const Game& found) {
    return !earlier.Publisher.empty() && !preferDuplicate(found, earlier);
}

namespace {

Game mergeGames(const Game& earlier, const Game& found, const FileTest& isFile, bool& bannerIsFile, bool foundWins) {
    Game merged;
    if (foundWins) {
        merged = found;
    } else {
        merged = earlier;
        auto take = [](std::string& into, const std::string& from) {
            if (!from.empty()) into = from;
        };
        take(merged.ID, found.ID);
        take(merged.InstallLocation, found.InstallLocation);
        take(merged.Executable, found.Executable);
        take(merged.LaunchTarget, found.LaunchTarget);
        take(merged.LaunchArgs, found.LaunchArgs);
        take(merged.Source, found.Source);
        take(merged.StoreAppID, found.StoreAppID);
        if (found.SizeBytes > 0) merged.SizeBytes = found.SizeBytes;
    }
    if (!earlier.CorvaneGameID.empty()) merged.CorvaneGameID = earlier.CorvaneGameID;
    if (merged.Publisher.empty()) merged.Publisher = earlier.Publisher;
    if (merged.Publisher.empty()) merged.Publisher = found.Publisher;
    if (studioMissing(merged.Developer) && !studioMissing(earlier.Developer)) merged.Developer = earlier.Developer;
    // A studio the find brings fills a gap the library had.
    if (studioMissing(merged.Developer) && !studioMissing(found.Developer)) merged.Developer = found.Developer;
    if (merged.StoreAppID.empty()) merged.StoreAppID = earlier.StoreAppID;
    // Whether into names a file afterwards.
    auto keepPicture = [&isFile](std::string& into, const std::string& before) {
        if (!into.empty() && isFile(into)) return true;
        if (!isFile(before)) return false;
        into = before;
        return true;
    };
    bannerIsFile = keepPicture(merged.BannerPath, earlier.BannerPath);
    keepPicture(merged.LogoPath, earlier.LogoPath);
    keepUserChoices(merged, earlier, found);
    if (userChose(merged, UserBanner)) bannerIsFile = isFile(merged.BannerPath);
    merged.LastPlayed = std::max(merged.LastPlayed, std::max(earlier.LastPlayed, found.LastPlayed));
    // A find brings only its store's figure, which takeOverStorePlayTime
    // weighs against what the earlier entry counted.
    merged.PlayTime = earlier.PlayTime;
    merged.StorePlayTime = earlier.StorePlayTime;
    merged.MeasuredSinceStore = earlier.MeasuredSinceStore;
    // What the web had for the title under another name or store id says
    // nothing of it now.
    merged.ArtworkNotFoundAt = merged.Name == earlier.Name && merged.StoreAppID == earlier.StoreAppID
                                   ? std::max(earlier.ArtworkNotFoundAt, found.ArtworkNotFoundAt)
                                   : 0;
    merged.Owned = earlier.Owned || found.Owned;
    merged.Installed = earlier.Installed || found.Installed;
    return merged;
}

}  // namespace

Game mergeLaterFind(const Game& filed, const Game& found, const FileTest& isFile, bool& bannerIsFile) {
    // Only a find from a source that knows the game better takes over: a
    // record of the same store (a GOG uninstall record beside Galaxy's own)
    // is no reason to give up the store's launch, whatever its name.
    const bool foundWins = sourcePriority(found.Source) > sourcePriority(filed.Source);
    Game merged = mergeGames(filed, found, isFile, bannerIsFile, foundWins);
    if (foundWins) return merged;
    merged.ID = filed.ID;
    merged.InstallLocation = filed.InstallLocation;
    merged.LaunchTarget = filed.LaunchTarget;
    merged.LaunchArgs = filed.LaunchArgs;
    merged.Source = filed.Source;
    if (!filed.Executable.empty()) merged.Executable = filed.Executable;
    if (!filed.StoreAppID.empty()) merged.StoreAppID = filed.StoreAppID;
    // What the store found is what a reset of the user's choices brings back.
    merged.Found = filed.Found;
    return merged;
}

void takeOverStorePlayTime(Game& entry, const Game* earlier, std::int64_t storeSeconds) {
    entry.PlayTime = earlier ? earlier->PlayTime : 0;
    entry.StorePlayTime = earlier ? earlier->StorePlayTime : 0;
    entry.MeasuredSinceStore = earlier ? earlier->MeasuredSinceStore : 0;
    if (storeSeconds <= 0) return;
    // The store's growth covers the launcher's measured seconds first (it
    // counts those sessions too, maybe later); only the rest is new play.
    const std::int64_t grown = std::max<std::int64_t>(0, storeSeconds - entry.StorePlayTime);
    const std::int64_t covered = std::min(grown, entry.MeasuredSinceStore);
    entry.PlayTime += grown - covered;
    entry.MeasuredSinceStore -= covered;
    entry.StorePlayTime = storeSeconds;
}

bool studioMissing(std::string_view name) {
    const std::string n = trimmedLower(name);
    return n.empty() || n == "unknown" || n == "unknown studio" || n == "unknown publisher";
}

}  // namespace corvane
