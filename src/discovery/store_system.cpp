/*
 * Gathers what the store readers need from the running system and runs them over it. On Windows
 * nativeStoreSystem fills a StoreSystem from the registry, the environment and the given drives;
 * elsewhere it hands back one without path callbacks. The store helper functions ask the
 * StoreSystem's own callback first and fall back to the platform call when that callback is empty,
 * so the same readers work on a substituted system. discoverWindowsStores joins the readers'
 * results in a fixed order.
 */
#include "discovery/store_system.h"

#include "discovery/amazon_games.h"
#include "discovery/battlenet.h"
#include "discovery/ea_app.h"
#include "discovery/gog_galaxy.h"
#include "discovery/xbox_games.h"
#include "platform/dir_walk.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/text.h"

namespace corvane {
namespace {

// Windows writes %NAME% in the paths it keeps; a name not set stays as written.
std::string expandPercentNames(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t open = text.find('%', i);
        if (open == std::string_view::npos) break;
        const std::size_t close = text.find('%', open + 1);
        if (close == std::string_view::npos) break;
        // A variable set to an empty value can't be told from one that is not set, so both stay as
        // written. The empty name in "%%" is never looked up.
        const std::string value = close > open + 1 ? platform::getEnv(text.substr(open + 1, close - open - 1)) : "";
        out.append(text.substr(i, open - i));
        if (value.empty()) {
            out.append(text.substr(open, close - open));
            // The closing % is not used up, because it may open the next name: with A not set,
            // "%A%TEMP%" first gives "%A" and then still expands "%TEMP%".
            i = close;
            continue;
        }
        out += value;
        i = close + 1;
    }
    out.append(text.substr(i));
    return out;
}

}  // namespace

StoreSystem nativeStoreSystem(const std::vector<std::string>& drives) {
    StoreSystem s;
    // Without a paths.local callback storeLocalPath answers empty for every text.
    if (platform::kNativePathStyle != PathStyle::Windows) return s;
    s.registry = platformRegistry();
    s.paths = {
        .expand = [](std::string_view text) { return expandPercentNames(trimSpace(text)); },
        .local = [](std::string_view path) { return std::string(path); },
        .style = PathStyle::Windows,
    };
    s.programData = platform::getEnv("ProgramData");
    s.localAppData = platform::getEnv("LOCALAPPDATA");
    s.driveRoots = drives;
    return s;
}

std::string storeLocalPath(const StoreSystem& system, std::string_view windowsPath) {
    if (!system.paths.local) return {};
    const std::string expanded = system.paths.expand ? system.paths.expand(windowsPath) : std::string(windowsPath);
    // Checked after expansion, since a text such as "%ProgramFiles%\X" only becomes absolute then.
    // One whose leading name stayed unexpanded is refused here.
    if (!isAbsolutePath(expanded, PathStyle::Windows)) return {};
    return system.paths.local(expanded);
}

bool storeIsDir(const StoreSystem& system, const std::string& path) {
    return system.paths.isDir ? system.paths.isDir(path) : platform::isDir(path);
}

bool storeIsFile(const StoreSystem& system, const std::string& path) {
    return system.paths.isFile ? system.paths.isFile(path) : platform::isFile(path);
}

std::optional<std::string> storeReadFile(const StoreSystem& system, const std::string& path, std::size_t maxBytes) {
    return system.readFile ? system.readFile(path, maxBytes) : platform::readFilePrefix(path, maxBytes);
}

bool storeListNames(const StoreSystem& system, const std::string& folder,
                    const std::function<void(std::string_view)>& each) {
    return system.listNames ? system.listNames(folder, each) : platform::listNames(folder, each);
}

std::vector<Game> discoverWindowsStores(const StoreSystem& system, const LauncherMessage& message) {
    // A braced list is evaluated from left to right, so the stores' messages and games come in the
    // order written here.
    std::vector<Game> finds[] = {discoverGogGalaxy(system, message), discoverAmazonGames(system, message),
                                 discoverEaGames(system, message), discoverBattleNet(system, message),
                                 discoverXboxGames(system, message)};
    // One list of the right size: records are large, and a list grown as it
    // goes moves them all and touches fresh memory at each step.
    std::size_t count = 0;
    for (const auto& found : finds) count += found.size();
    std::vector<Game> games;
    games.reserve(count);
    for (auto& found : finds)
        for (Game& g : found) games.push_back(std::move(g));
    return games;
}

}  // namespace corvane
