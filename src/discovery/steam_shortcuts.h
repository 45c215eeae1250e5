#pragma once
// Steam's non-Steam shortcuts: the games a user added to Steam by hand, kept
// per account in userdata/<account>/config/shortcuts.vdf (Steam's binary
// key-value format).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/launcher_find.h"

namespace corvane {

// One entry of "shortcuts" as stored: texts exactly as written (Exe and
// StartDir usually in double quotes), numbers as the unsigned 32-bit values
// Steam writes.
struct SteamShortcut {
    std::uint32_t AppID = 0;  // 0 when the entry has none
    std::string AppName;
    std::string Exe;
    std::string StartDir;
    std::string Icon;
    std::string ShortcutPath;
    std::string LaunchOptions;
    bool IsHidden = false;
    std::uint32_t LastPlayTime = 0;
    std::vector<std::string> Tags;

    bool operator==(const SteamShortcut&) const = default;
};

// The most bytes of a shortcuts.vdf that are read; a real one is a few
// kilobytes per hundred shortcuts.
inline constexpr std::size_t kMaxShortcutsBytes = 16u << 20;

// The entries of the "shortcuts" map of a binary key-value document, in file
// order. Type bytes: 0x00 a map (name, entries, 0x08), 0x01 a NUL-terminated
// text, 0x02 a little-endian 32-bit number, 0x08 the end of a map; the other
// fixed-size types of the format (0x03, 0x04, 0x06: four bytes; 0x07, 0x0A:
// eight) are passed over. Keys match in any letter case; a value of another
// type than its key's is ignored. Entries without a name or an executable
// (blank once trimmed and unquoted) are left out. Damaged input (cut short, an
// unknown type byte, maps nested deeper than 32, more than 100,000 entries)
// gives the complete entries read before the damage.
std::vector<SteamShortcut> readSteamShortcuts(std::string_view bytes);

// A path as Steam stores it with surrounding blanks and one pair of double
// quotes removed ("\"/usr/bin/foo\"" -> "/usr/bin/foo").
std::string unquoteShortcutPath(std::string_view text);

// The shortcut's 32-bit app id: the stored one, or, when it is 0 (never set,
// or written by a tool that left it to Steam), the one Steam gives such
// shortcuts: crc32(Exe + AppName, both as stored) | 0x80000000.
std::uint32_t shortcutAppID(const SteamShortcut& s);

// The 64-bit game id that steam://rungameid/ takes:
// (shortcutAppID << 32) | 0x02000000.
std::uint64_t shortcutGameID(const SteamShortcut& s);

// The command the shortcut runs, as stored: Exe, then a space and
// LaunchOptions when there are any. Tells the games that another launcher
// starts through Steam ("heroic://launch/...", "flatpak run ...").
std::string shortcutCommand(const SteamShortcut& s);

// A shortcut and where it was found.
struct FoundSteamShortcut {
    SteamShortcut Shortcut;
    std::string Root;    // the Steam root
    std::string Config;  // userdata/<account>/config of that root
};

// The shortcuts of every account (userdata/<account>, name order, "0" and
// "ac" left out) of every root, roots in the given order and each folder once
// however many texts reach it (a link such as ~/.steam/steam). An id met
// again (one shortcut in two accounts) is kept once, the first time.
std::vector<FoundSteamShortcut> readShortcutsOfRoots(const std::vector<std::string>& steamRoots);

// The candidate of one shortcut: Name (trimmed AppName), ID
// "steam-shortcut:<appid>", Source "Steam Shortcut", LaunchTarget
// "steam://rungameid/<game id>", LaunchArgs the LaunchOptions as stored (an
// address launch does not use them: Steam passes them itself; they tell which
// launcher's game the shortcut starts, with Executable as shortcutCommand
// does), InstallLocation the unquoted StartDir when it is an
// existing absolute folder, else the executable's folder when that exists;
// Executable the unquoted Exe when it is an existing file; LastPlayed from
// LastPlayTime (0 past kLatestPlayTime); BannerPath and LogoPath from the
// account's custom pictures (config/grid/<appid>_hero, <appid>, <appid>p as
// .png then .jpg; <appid>_logo.png) when present.
Game steamShortcutCandidate(const FoundSteamShortcut& found);

// readShortcutsOfRoots, then one candidate per shortcut that is not hidden in
// Steam and has a folder on this system (a shortcut whose files are gone
// starts nothing). winePrefixes: the Proton prefix of each such shortcut that
// exists (<root>/steamapps/compatdata/<appid>/pfx). message hears
// "<n> Steam shortcuts in <file>" for every file with entries.
LauncherFind discoverSteamShortcuts(const std::vector<std::string>& steamRoots, const LauncherMessage& message);

}  // namespace corvane
