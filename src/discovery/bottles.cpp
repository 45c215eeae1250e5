/*
 * Finds the programs listed in Bottles' bottles and builds a launch command for each.
 * discoverBottles collects the bottles folders of the native and the Flatpak installation, reads
 * each sub-folder's bottle.yml through readBottleConfig, and maps the program paths into host
 * terms with hostPath. A bottle whose config cannot be read is skipped without affecting the
 * others. The order of the places matters, since a bottle reachable from two of them belongs to
 * the first and is launched in that one's way.
 */
#include "discovery/bottles.h"

#include <algorithm>
#include <unordered_set>

#include "discovery/wine_paths.h"
#include "discovery/yaml_read.h"
#include "platform/dir_walk.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/path_text.h"
#include "support/text.h"

namespace corvane {
namespace {

// A bottle.yml is a few kilobytes; a larger file is not one.
constexpr std::size_t kMaxConfigBytes = 4u << 20;

// Relative to the home folder; discoverBottles joins it there.
constexpr std::string_view kFlatpakBase = ".var/app/com.usebottles.bottles/data/bottles";

bool isAbsolute(std::string_view path) { return isAbsolutePath(path, platform::kNativePathStyle); }

// A scalar's text (empty for an absent or null node); false for a map or a
// sequence, which stand where a text belongs only in a damaged file.
bool scalarText(const YamlNode* node, std::string& out) {
    // Cleared first, so that a false result never leaves an earlier text behind. Absent and null
    // count as success with empty text, which lets callers tell a missing field from one of the
    // wrong form.
    out.clear();
    if (!node || node->isNull()) return true;
    if (!node->isScalar()) return false;
    out = node->text();
    return true;
}

// YAML 1.1's truth values, as PyYAML writes and reads them.
std::optional<bool> truthValue(const YamlNode* node) {
    // Three outcomes: an absent "removed" is false, "Yes" is true, and a word such as "maybe" or a
    // map gives nothing, which makes readConfig refuse the document.
    std::string text;
    if (!scalarText(node, text)) return std::nullopt;
    const std::string lower = toLowerASCII(text);
    if (lower.empty() || lower == "false" || lower == "no" || lower == "off") return false;
    if (lower == "true" || lower == "yes" || lower == "on") return true;
    return std::nullopt;
}

// All or nothing: one field of the wrong form in one program refuses the whole bottle, while a
// hidden or nameless program is merely left out.
std::optional<BottleConfig> readConfig(const YamlNode& root) {
    if (!root.isMap()) return std::nullopt;
    BottleConfig config;
    if (!scalarText(root.find("Name"), config.Name)) return std::nullopt;
    config.Name = std::string(trimSpace(config.Name));
    if (config.Name.empty()) return std::nullopt;

    const YamlNode* programs = root.find("External_Programs");
    // A bottle without programs is still a valid one, and discoverBottles reports it as a Wine
    // prefix.
    if (!programs || programs->isNull()) return config;
    if (!programs->isMap()) return std::nullopt;
    for (const auto& [k, value] : programs->entries()) {
        if (!value->isMap()) return std::nullopt;
        BottleProgram p;
        std::string key;
        if (!scalarText(k.get(), key) || !scalarText(value->find("id"), p.Id) ||
            !scalarText(value->find("name"), p.Name) || !scalarText(value->find("path"), p.Path) ||
            !scalarText(value->find("folder"), p.Folder))
            return std::nullopt;
        const auto removed = truthValue(value->find("removed"));
        if (!removed) return std::nullopt;
        if (p.Id.empty()) p.Id = key;
        p.Name = std::string(trimSpace(p.Name));
        // Tested after the form checks above, so even a hidden entry must be well formed.
        if (*removed || p.Name.empty()) continue;
        config.Programs.push_back(std::move(p));
    }
    return config;
}

// The custom_bottles_path of a Bottles data.yml; empty when there is none.
std::string customBottlesPath(const std::string& base) {
    // One byte more than the limit is requested, so that an oversized file can be told from one
    // that just fits.
    const auto text = platform::readFilePrefix(platform::joinNative(base, "data.yml"), kMaxConfigBytes + 1);
    if (!text || text->size() > kMaxConfigBytes) return {};
    const auto root = readYaml(*text);
    std::string path;
    if (!root || !root->isMap() || !scalarText(root->find("custom_bottles_path"), path)) return {};
    // A relative path has no known base here and is ignored.
    return isAbsolute(path) ? path : std::string();
}

// A program's path in the host's terms: host paths as they are, Windows
// paths mapped into the bottle; empty for anything relative.
std::string hostPath(const std::string& bottle, const std::string& path) {
    // The host's form is tested first: on Linux "/mnt/games/a.exe" is only cleaned, and whatever
    // is not absolute there goes on to the mapping into the bottle.
    if (isAbsolute(path)) return cleanPath(path, platform::kNativePathStyle);
    return windowsPathInPrefix(bottle, path);
}

// The names stand between double quotes in the launch arguments, where a quote inside a name would
// end the argument early. My "Best" Game becomes My Best Game.
std::string withoutQuotes(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != '"') out += c;
    return out;
}

// The flag stays with the folder because it decides how the programs found there are started.
struct BottlesFolder {
    std::string Path;
    bool Flatpak = false;
};

}  // namespace

std::optional<BottleConfig> readBottleConfig(std::string_view yamlText) {
    const auto root = readYaml(yamlText);
    if (!root) return std::nullopt;
    return readConfig(*root);
}

LauncherFind discoverBottles(const platform::UserFolders& folders, const LauncherMessage& message) {
    std::vector<BottlesFolder> places;
    // Adds the standard folder before the custom one, and both carry the installation's own flag.
    auto addBase = [&](const std::string& base, bool flatpak) {
        places.push_back({platform::joinNative(base, "bottles"), flatpak});
        if (std::string custom = customBottlesPath(base); !custom.empty()) places.push_back({std::move(custom), flatpak});
    };
    if (!folders.data.empty() && isAbsolute(folders.data)) addBase(platform::joinNative(folders.data, "bottles"), false);
    if (!folders.home.empty() && isAbsolute(folders.home)) addBase(platform::joinNative(folders.home, kFlatpakBase), true);

    LauncherFind find;
    std::unordered_set<std::string> bottlesSeen;
    for (const auto& place : places) {
        std::vector<std::string> names;
        platform::listNames(place.Path, [&](std::string_view name) { names.emplace_back(name); });
        // Sorted so that the order of the results does not depend on the order in which the file
        // system lists names.
        std::sort(names.begin(), names.end());
        std::vector<std::pair<std::string, BottleConfig>> bottles;
        for (const auto& name : names) {
            // Cleaned before the lookup, so a custom folder that is the standard one in another
            // spelling does not yield its bottles twice.
            const std::string bottle = cleanPath(platform::joinNative(place.Path, name), platform::kNativePathStyle);
            if (bottlesSeen.contains(bottle)) continue;
            const auto text =
                platform::readFilePrefix(platform::joinNative(bottle, "bottle.yml"), kMaxConfigBytes + 1);
            if (!text || text->size() > kMaxConfigBytes) continue;
            auto config = readBottleConfig(*text);
            if (!config) continue;
            // Marked only once its config was read; sub-folders that are not bottles never enter
            // the set.
            bottlesSeen.insert(bottle);
            bottles.emplace_back(bottle, std::move(*config));
        }
        // The bottles are gathered before their programs are handled, so that the message can give
        // their number first.
        if (bottles.empty()) continue;
        if (message) message("Reading " + std::to_string(bottles.size()) + " Bottles bottle(s) in " + place.Path);

        for (const auto& [bottle, config] : bottles) {
            // Recorded before the programs are looked at, so a bottle counts as a prefix even when
            // none of its programs gives a candidate.
            find.winePrefixes.push_back(bottle);
            const std::string bottleArg = withoutQuotes(config.Name);
            for (const auto& program : config.Programs) {
                const std::string executable = hostPath(bottle, program.Path);
                std::string folder = hostPath(bottle, program.Folder);
                if (folder.empty() && !executable.empty()) folder = dirName(executable, platform::kNativePathStyle);
                if (folder.empty() || !platform::isDir(folder)) continue;

                Game g;
                // The ID keeps the names as read, quotes included; only the command line drops
                // them.
                g.ID = "bottles:" + config.Name + "/" + program.Name;
                g.Name = program.Name;
                g.Source = "Bottles";
                g.Kind = GameKind::Game;
                g.InstallLocation = folder;
                // A missing executable does not drop the candidate, because bottles-cli starts the
                // program by its name and not by this path.
                g.Executable = !executable.empty() && platform::isFile(executable) ? executable : std::string();
                // For bottle Gaming and program Foo this is: run -b "Gaming" -p "Foo". The Flatpak
                // form puts its own run command in front.
                const std::string run = "run -b \"" + bottleArg + "\" -p \"" + withoutQuotes(program.Name) + "\"";
                if (place.Flatpak) {
                    g.LaunchTarget = "flatpak";
                    g.LaunchArgs = "run --command=bottles-cli com.usebottles.bottles " + run;
                } else {
                    g.LaunchTarget = "bottles-cli";
                    g.LaunchArgs = run;
                }
                find.games.push_back(std::move(g));
            }
        }
    }
    return find;
}

}  // namespace corvane
