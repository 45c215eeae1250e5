#pragma once
// What Steam keeps per signed-in account: when each title was last played
// (localconfig.vdf) and the titles it knows, with names, play times and
// studios from its JSON caches, and the pictures Steam caches for them. Read
// once at the start of a scan.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvane {

struct SteamOwnedRecord {
    std::string AppID;
    std::string Name;          // empty when no cache named the title
    std::int64_t LastPlayed = 0;
    // From the account's store cache; empty when no cache names them.
    std::string Developer;
    std::string Publisher;
    // From Steam's picture cache (steamArtworkIn); empty when it has none.
    std::string BannerPath;
    std::string LogoPath;
};

struct SteamUserState {
    // "steam:" + app id -> the latest positive play time found.
    std::unordered_map<std::string, std::int64_t> LastPlayed;
    // "steam:" + app id -> seconds played, the largest of the accounts'
    // localconfig.vdf "Playtime" minutes.
    std::unordered_map<std::string, std::int64_t> PlayTime;
    // App id -> its record, one per app id found in any account's files.
    std::map<std::string, SteamOwnedRecord> Owned;
};

// Play times later than this (the first second of 2100) are taken for
// milliseconds or garbage and count as none.
inline constexpr std::int64_t kLatestPlayTime = 4102444800;

// Cache files larger than this are passed over.
inline constexpr std::size_t kMaxSteamCacheBytes = 4u << 20;

// readSteamUserState for every Steam root of the drives (steamRoots), then
// addSteamCachedPictures over the same roots.
SteamUserState readLauncherLibraryState(const std::vector<std::string>& drives);

// Adds what the root's accounts (every entry of "userdata", in name order)
// hold: each account's config/localconfig.vdf apps and LastPlayed values, then
// its config/librarycache/*.json and config/htmlcache/Local Storage/*.json
// files named by app id (digits alone), in name order. The first display name
// found for an app id stays, and so do the first developer and publisher
// (steamCachedStudios); the latest play time wins. Unreadable, damaged or
// oversized files add nothing.
void readSteamUserState(std::string_view root, SteamUserState& state);

// Gives every owned record without pictures the banner and logo that
// Steam's picture cache in the roots holds for it (steamArtworkIn).
void addSteamCachedPictures(const std::vector<std::string>& roots, SteamUserState& state);

// The same for the text of one localconfig.vdf.
void addSteamLocalConfig(std::string_view text, SteamUserState& state);

// A cache file's display name: the first member named strdisplayname,
// displayname, display_name, name, appname or app_name (any letter case) whose
// value is a text of at least two bytes after trimming, searched object by
// object, depth first. Empty when none, or the file is unreadable, over 4 MiB
// or not JSON.
std::string steamCachedTitle(std::string_view path);

// The developers and publishers of a store cache file: the first object, at
// any depth, with an array member named rgDevelopers or rgPublishers (any
// letter case), as Steam's "associations" entry holds them. Each is the
// names of its array (an element's strName member, or the element itself
// when it is a text), trimmed, blank ones and repeats left out, joined with
// ", ". Empty when there are none, or the file is unreadable, over 4 MiB or
// not JSON.
struct SteamStudios {
    std::string Developer;
    std::string Publisher;
};
SteamStudios steamCachedStudios(std::string_view path);

// The greatest value, at any depth, of a member named lastplayed,
// last_played, lastplayedtime, last_played_time, rt_last_time_played or
// lastplaytime (any letter case): a JSON number (truncated) or a text holding
// a signed decimal number. 0 when it is later than kLatestPlayTime, when there
// is none, or the file is unreadable, over 4 MiB or not JSON.
std::int64_t steamCachedLastPlayed(std::string_view path);

}  // namespace corvane
