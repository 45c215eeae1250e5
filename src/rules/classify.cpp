/*
 * Sorts installed programs into launchers, games and other applications by name, publisher and
 * folder, labels them with a store and a manufacturer, and extracts executable paths from icon and
 * command strings. Most decisions search one lower-cased text from joinedText for keywords, as
 * plain substrings. Launcher names are stricter and must stand as whole words. In the label tables
 * the first matching rule wins, so their order is part of the result.
 */
#include "rules/classify.h"

#include <array>
#include <initializer_list>

#include "rules/identity.h"
#include "support/text.h"

namespace corvane {
namespace {

// The search is case-sensitive, so the text must already be lower-cased and keywords must be
// written in lower case. An empty list matches nothing.
bool containsAny(std::string_view text, std::initializer_list<std::string_view> keywords) {
    for (auto k : keywords)
        if (text.find(k) != std::string_view::npos) return true;
    return false;
}

template <std::size_t N>
bool containsAny(std::string_view text, const std::array<std::string_view, N>& keywords) {
    for (auto k : keywords)
        if (text.find(k) != std::string_view::npos) return true;
    return false;
}

// The text every keyword rule reads. Installed-program records and Linux
// folders write forward slashes where the rules expect backslashes.
std::string joinedText(std::string_view name, std::string_view publisher, std::string_view folder) {
    // Only the folder has its slashes turned: "/home/u/steamapps/common/x" then contains the
    // keyword "steamapps\common". Slashes in the name and publisher stay.
    std::string folderText(folder);
    for (char& c : folderText)
        if (c == '/') c = '\\';
    return lowerCaseText(std::string(name) + " " + std::string(publisher) + " " + folderText);
}

constexpr std::array<std::string_view, 12> kLauncherNames = {
    "steam",        "epic games launcher",   "battle.net",      "blizzard app",
    "ea app",       "origin",                "ubisoft connect", "ubisoft game launcher",
    "rockstar games launcher", "gog galaxy", "riot client",     "xbox app"};

constexpr std::array<std::string_view, 3> kLauncherFolderMarks = {"epicgameslauncher", "ubisoft game launcher",
                                                                  "rockstar games\\launcher"};

constexpr std::array<std::string_view, 35> kGameKeywords = {
    "steamapps\\common", "epic games",   "blizzard",       "activision",   "electronic arts",
    "ea games",          "ubisoft",      "riot games",     "rockstar games", "2k games",
    "bethesda",          "cd projekt",   "gog games",      "xboxgames",    "gamepass",
    "square enix",       "capcom",       "sega",           "bandai namco", "warner bros. games",
    "take-two",          "playstation pc", "devolver",     "paradox interactive", "coffee stain",
    "focus entertainment", "gearbox",    "respawn",        "crytek",       "embark",
    "nexon",             "klei",         "larian",         "\\games\\",    "/games/"};

constexpr std::array<std::string_view, 20> kNonApplicationKeywords = {
    "redistributable", "prerequisite",  "runtime",       "visual c++",     "microsoft .net",
    "windows sdk",     "webview2",      "driver",        "chipset",        "service",
    "update service",  "support assistant", "sdk",       "directx",        "vulkan runtime",
    "physx",           "uninstall",     "hotfix",        "security update", "language pack"};

struct SourceRule {
    // An initializer_list does not own its elements. The array behind it lives as long as the rule
    // it was written in, which is why the tables are static; a copied list must not outlive them.
    std::initializer_list<std::string_view> keywords;
    std::string_view label;
};

// Expects lower-cased text, as 'A' to 'Z' would count as word breaks. The cast matters where char
// is signed: a byte such as 0xC3 would be negative and fail the comparison.
bool isWordCharacter(char c) {
    // Bytes of non-ASCII letters count as letters: "Steamé" is one word.
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || static_cast<unsigned char>(c) >= 0x80;
}

// The launcher name as the whole name or as whole words of it: "Steam" and
// "Origin" are launchers, "SteamWorld Dig" and "Assassin's Creed Origins" are not.
bool containsLauncherName(std::string_view name) {
    // A hit inside a longer word does not end the search: in "steamworld steam" the hit at 0 is
    // followed by 'w' and refused, and the next one at 11 reaches the end of the name and counts.
    for (auto launcher : kLauncherNames)
        for (auto at = name.find(launcher); at != std::string_view::npos; at = name.find(launcher, at + 1)) {
            const auto end = at + launcher.size();
            if ((at == 0 || !isWordCharacter(name[at - 1])) && (end == name.size() || !isWordCharacter(name[end])))
                return true;
        }
    return false;
}

// The name is tested alone and by whole words, while the folder marks may appear anywhere in the
// joined text.
bool isLauncherInText(std::string_view name, std::string_view text) {
    return containsLauncherName(lowerCaseText(trimSpace(name))) || containsAny(text, kLauncherFolderMarks);
}

std::string legacyTitleOf(std::string_view name, std::string_view folder) {
    return legacyTitleFor(std::string(name) + " " + std::string(folder));
}

// Strips quotes from each end independently, so an unmatched one goes too; text of nothing but
// quotes becomes empty.
std::string_view trimQuotes(std::string_view s) {
    while (!s.empty() && s.front() == '"') s.remove_prefix(1);
    while (!s.empty() && s.back() == '"') s.remove_suffix(1);
    return s;
}

// The size test comes first because size() - 4 would wrap around on shorter text.
bool endsWithExe(std::string_view s) { return s.size() >= 4 && toLowerASCII(s.substr(s.size() - 4)) == ".exe"; }

// The part of a file name from its last dot, both separators counted: the
// command lines come from Windows whatever system reads them.
std::string_view extensionOf(std::string_view path) {
    const auto sep = path.find_last_of("\\/");
    const auto dot = path.rfind('.');
    // A dot before the last separator belongs to a folder: "C:\app.v2\run" has no extension.
    if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep)) return {};
    return path.substr(dot);
}

}  // namespace

bool isLauncherApp(std::string_view name, std::string_view publisher, std::string_view folder) {
    return isLauncherInText(name, joinedText(name, publisher, folder));
}

bool looksLikeGame(std::string_view name, std::string_view publisher, std::string_view folder) {
    // Launchers must be ruled out before the keywords are tried: "Ubisoft Connect" contains the
    // game keyword "ubisoft" and would otherwise pass as a game.
    if (isBlockedEntry(name, folder) || isLauncherApp(name, publisher, folder)) return false;
    if (!legacyTitleOf(name, folder).empty()) return true;
    return containsAny(joinedText(name, publisher, folder), kGameKeywords);
}

// Accepts whatever has no excluding keyword, so empty input passes too. The folder counts as well:
// a program in a folder named "drivers" is refused because of "driver".
bool looksLikeExternalApp(std::string_view name, std::string_view publisher, std::string_view folder) {
    return !containsAny(joinedText(name, publisher, folder), kNonApplicationKeywords);
}

std::string launcherSource(std::string_view name, std::string_view publisher, std::string_view folder) {
    static const SourceRule rules[] = {
        {{"steam"}, "Steam"},
        {{"epic"}, "Epic Games"},
        {{"battle.net", "blizzard"}, "Battle.net"},
        {{"electronic arts", "ea app", "origin"}, "EA"},
        {{"ubisoft"}, "Ubisoft"},
        {{"rockstar"}, "Rockstar Games"},
        {{"gog"}, "GOG"},
        {{"riot"}, "Riot"},
        {{"xbox"}, "Xbox"},
    };
    const std::string text = joinedText(name, publisher, folder);
    // Text that holds both "steam" and "ubisoft" is labelled Steam, because that rule stands
    // first.
    for (const auto& rule : rules)
        if (containsAny(text, rule.keywords)) return std::string(rule.label);
    return "Launcher";
}

std::string sourceFrom(std::string_view name, std::string_view publisher, std::string_view folder) {
    // A legacy title is decided before the stores, so it stays "Standalone" even inside a store's
    // folder.
    if (!legacyTitleOf(name, folder).empty()) return "Standalone";
    // The marks are narrower than in launcherSource: "steamapps" instead of "steam", so the name
    // "SteamWorld Dig" alone does not give Steam. A Ubisoft game under steamapps is labelled Steam
    // by the order of the rules.
    static const SourceRule rules[] = {
        {{"steamapps"}, "Steam"},
        {{"epic games"}, "Epic Games"},
        {{"blizzard", "battle.net", "activision"}, "Battle.net"},
        {{"gog"}, "GOG"},
        {{"ubisoft"}, "Ubisoft"},
        {{"rockstar"}, "Rockstar Games"},
        {{"electronic arts", "ea games", "origin games"}, "EA"},
        {{"riot games"}, "Riot"},
        {{"xboxgames", "gamepass", "xbox game studios"}, "Xbox"},
    };
    const std::string text = joinedText(name, publisher, folder);
    for (const auto& rule : rules)
        if (containsAny(text, rule.keywords)) return std::string(rule.label);
    return "Installed";
}

std::string manufacturerFrom(std::string_view name, std::string_view publisher, std::string_view source) {
    const std::string text = lowerCaseText(std::string(name) + " " + std::string(publisher) + " " + std::string(source));
    struct Rule {
        std::initializer_list<std::string_view> keywords;
        // Compared with the whole source, case included; empty means the rule goes by keywords
        // alone. As a keyword "ea" would also be found inside "steam".
        std::string_view exactSource;
        std::string_view label;
    };
    static const Rule rules[] = {
        {{"electronic arts", "ea games"}, "EA", "Electronic Arts (EA)"},
        {{"xbox game studios", "microsoft studios", "microsoft corporation"}, "Xbox", "Microsoft"},
        {{"ubisoft"}, "", "Ubisoft"},
        {{"rockstar"}, "", "Rockstar Games"},
        {{"activision", "blizzard"}, "", "Activision Blizzard"},
        {{"bethesda"}, "", "Bethesda"},
        {{"2k games", "2k, inc", "take-two"}, "", "2K"},
        {{"cd projekt"}, "", "CD Projekt"},
        {{"riot games"}, "", "Riot Games"},
        {{"valve"}, "", "Valve"},
        {{"capcom"}, "", "Capcom"},
        {{"square enix"}, "", "Square Enix"},
        {{"bandai namco"}, "", "Bandai Namco"},
        {{"sega"}, "", "SEGA"},
        {{"playstation", "sony interactive entertainment"}, "", "PlayStation"},
    };
    // Source "EA" with no publisher gives "Electronic Arts (EA)" through exactSource. Source
    // "Xbox" with publisher "Bethesda" gives "Microsoft", because that rule comes earlier. When no
    // rule matches, the trimmed publisher is returned, which may be empty.
    for (const auto& rule : rules)
        if (containsAny(text, rule.keywords) || (!rule.exactSource.empty() && source == rule.exactSource))
            return std::string(rule.label);
    return std::string(trimSpace(publisher));
}

std::string cleanIconPath(std::string_view icon) {
    std::string_view s = trimSpace(trimQuotes(icon));
    // The index follows the executable's name, quoted or not: "C:\x\a.exe",0
    // and C:\x\a.exe,0 both name a.exe. Quotes before the comma are looked
    // through, or the quoted form would keep its index.
    const auto comma = s.rfind(',');
    // For "C:\x\a.exe",0 the opening quote is already gone, the comma is at 11, and the part
    // before it ends in .exe once its quote is trimmed, so the index is cut. After another
    // extension the text stays whole: C:\x\a.dll,3 keeps its ",3".
    if (comma != std::string_view::npos && comma >= 3 && endsWithExe(trimSpace(trimQuotes(s.substr(0, comma)))))
        s = s.substr(0, comma);
    return std::string(trimSpace(trimQuotes(s)));
}

std::string executableFromCommand(std::string_view command) {
    const std::string_view cmd = trimSpace(command);
    if (cmd.empty()) return {};
    if (cmd.front() == '"') {
        // In "C:\x\a.exe" -q the closing quote is at 11, and the 10 characters between the quotes
        // are the path. A missing closing quote or another extension falls through to the search
        // below.
        const auto close = cmd.find('"', 1);
        if (close != std::string_view::npos) {
            const std::string_view quoted = cmd.substr(1, close - 1);
            if (toLowerASCII(extensionOf(quoted)) == ".exe") return std::string(quoted);
        }
    }
    // ASCII lower-casing keeps byte positions, so the index is valid in cmd.
    const auto exe = toLowerASCII(cmd).find(".exe");
    if (exe == std::string::npos) return {};
    // For C:\x\a.exe -q the match is at 6, so 6 + 4 = 10 characters are kept and the arguments
    // dropped. Spaces in an unquoted path do no harm, since the cut is made at the first ".exe".
    return std::string(trimQuotes(trimSpace(cmd.substr(0, exe + 4))));
}

}  // namespace corvane
