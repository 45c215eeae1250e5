/*
 * Turns the installerdata.xml files of installed EA games into Game candidates. discoverEaGames()
 * drives the work: eaGamesFolders() supplies Windows folder texts, the XML found below them goes
 * through readEaInstallerData(), and resolveEaPath() makes a Windows path of the launcher text,
 * which is then mapped to a local path and checked. Windows and local forms are carried side by
 * side, since registry and XML hold Windows paths while files are opened by local ones.
 */
#include "discovery/ea_app.h"

#include <pugixml.hpp>

#include <algorithm>
#include <unordered_set>

#include "platform/dir_walk.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/case_fold.h"
#include "support/path_text.h"
#include "support/text.h"

namespace corvane {
namespace {

using platform::RegRoot;
using platform::RegView;

// installerdata.xml is a few kilobytes; past this it is not one.
constexpr std::size_t kMaxInstallerDataBytes = 4u << 20;

std::string textOf(const pugi::xml_node& node) { return std::string(trimSpace(node.text().as_string())); }

// The en_US child named `name` of `parent`, else its first one with text.
std::string localized(const pugi::xml_node& parent, const char* name, const char* textChild) {
    // An en_US entry wins wherever it stands; until one turns up, the first text is held. With
    // de_DE "Spiel" before en_US "Game" the result is "Game", while an en_US entry without text is
    // skipped like any other.
    std::string first;
    for (const auto& node : parent.children(name)) {
        const std::string text = textChild ? textOf(node.child(textChild)) : textOf(node);
        if (text.empty()) continue;
        if (toLowerASCII(node.attribute("locale").as_string()) == "en_us") return text;
        if (first.empty()) first = text;
    }
    return first;
}

bool isEaPublisher(std::string_view publisher) {
    const std::string lower = toLowerASCII(publisher);
    return lower.find("electronic arts") != std::string::npos;
}

}  // namespace

std::optional<EaInstallerData> readEaInstallerData(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > kMaxInstallerDataBytes) return std::nullopt;
    pugi::xml_document doc;
    if (!doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto)) return std::nullopt;
    pugi::xml_node root = doc.child("DiPManifest");
    if (!root) root = doc.child("game");
    if (!root) return std::nullopt;
    // pugixml's null nodes have no children and empty text, so an element missing below leaves its
    // field empty instead of failing the whole read.
    EaInstallerData d;
    d.Title = localized(root.child("gameTitles"), "gameTitle", nullptr);
    if (d.Title.empty()) d.Title = localized(root.child("metadata"), "localeInfo", "title");
    for (const auto& id : root.child("contentIDs").children("contentID"))
        if (std::string text = textOf(id); !text.empty()) d.ContentIds.push_back(std::move(text));
    // The first launcher that is not a trial's.
    for (const auto& launcher : root.child("runtime").children("launcher")) {
        std::string path = textOf(launcher.child("filePath"));
        if (path.empty()) continue;
        const bool trial = textOf(launcher.child("trial")) == "1";
        // A trial's path is only a fallback: trial A then full B ends with B, trial A then trial C
        // keeps A.
        if (d.LauncherPath.empty() || !trial) d.LauncherPath = std::move(path);
        if (!trial) break;
    }
    return d;
}

std::string resolveEaPath(std::string_view path, std::string_view gameFolder, const RegistryReader& registry) {
    path = trimSpace(path);
    if (path.empty()) return {};
    if (path.front() != '[') {
        if (isAbsolutePath(path, PathStyle::Windows)) return std::string(path);
        return gameFolder.empty() ? std::string() : joinPath(gameFolder, path, PathStyle::Windows);
    }
    const std::size_t close = path.find(']');
    if (close == std::string_view::npos) return {};
    const std::string_view inside = path.substr(1, close - 1);
    const std::string_view rest = path.substr(close + 1);
    // The first backslash ends the hive and the last one starts the value name:
    // "HKLM\SOFTWARE\Foo\Install Dir" gives hive "hklm", key "SOFTWARE\Foo" and value "Install
    // Dir". With fewer than two backslashes no key lies between them, so the result is empty.
    const std::size_t slash = inside.find('\\');
    const std::size_t last = inside.rfind('\\');
    if (slash == std::string_view::npos || last == slash) return {};
    const std::string hive = toLowerASCII(inside.substr(0, slash));
    const std::string key(inside.substr(slash + 1, last - slash - 1));
    const std::string value(inside.substr(last + 1));
    if (!registry.string) return {};
    std::string base;
    if (hive == "hkey_local_machine" || hive == "hklm") {
        base = registry.string(RegRoot::LocalMachine, key, value, RegView::View32);
        if (base.empty()) base = registry.string(RegRoot::LocalMachine, key, value, RegView::View64);
    } else if (hive == "hkey_current_user" || hive == "hkcu") {
        base = registry.string(RegRoot::CurrentUser, key, value, RegView::Default);
    }
    base = std::string(trimSpace(base));
    // An unrecognised hive and an empty registry text both end here; the rest alone would be a
    // relative path with nothing to start from.
    if (base.empty()) return {};
    if (rest.empty()) return base;
    return joinPath(base, trimSpace(rest), PathStyle::Windows);
}

std::string eaLaunchAddress(const std::vector<std::string>& contentIds) {
    std::string ids;
    for (const auto& id : contentIds) ids += (ids.empty() ? "" : ",") + id;
    return "origin2://game/launch?offerIds=" + ids;
}

std::vector<std::string> eaGamesFolders(const StoreSystem& system) {
    std::vector<std::string> folders;
    std::unordered_set<std::string> seen;
    // Trailing separators go and case is folded for the comparison, so "C:\Games\" and "c:\games"
    // count once, in the first spelling. Variables are compared unexpanded: "%ProgramFiles%\EA
    // Games" and its expanded form both stay, and discoverEaGames() drops the games met twice.
    auto add = [&](std::string folder) {
        folder = std::string(trimSpace(folder));
        while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
        if (folder.empty() || !seen.insert(foldCase(folder)).second) return;
        folders.push_back(std::move(folder));
    };
    // Records that were already read are reused; otherwise the registry is read here, which needs
    // subkeys. With neither, only the settings and defaults below supply folders.
    const auto records = system.installedPrograms ? system.installedPrograms
                         : system.registry.subkeys
                             ? std::make_shared<const std::vector<InstalledProgram>>(readInstalledPrograms(system.registry))
                             : nullptr;
    if (records)
        for (const auto& record : *records) {
            if (!isEaPublisher(record.Publisher)) continue;
            // Expanded before the test, because a text that starts with a variable is not absolute
            // as it stands. The record names the game's own folder, so its parent is added: "C:\EA
            // Games\Foo" gives "C:\EA Games".
            const std::string location = system.paths.expand ? system.paths.expand(record.InstallLocation)
                                                             : record.InstallLocation;
            if (!isAbsolutePath(location, PathStyle::Windows)) continue;
            add(dirName(cleanPath(location, PathStyle::Windows), PathStyle::Windows));
        }
    if (system.registry.string)
        for (const char* key : {"SOFTWARE\\Electronic Arts\\EA Desktop", "SOFTWARE\\Origin"})
            for (RegView view : {RegView::View32, RegView::View64})
                add(system.registry.string(RegRoot::LocalMachine, key, "DownloadInPlaceDir", view));
    add("%ProgramFiles%\\EA Games");
    add("%ProgramFiles(x86)%\\Origin Games");
    return folders;
}

std::vector<Game> discoverEaGames(const StoreSystem& system, const LauncherMessage& message) {
    if (!system.paths.local) return {};
    // One game folder in both forms: windows is the base that resolveEaPath() joins relative
    // launcher paths to, local is what files are opened by.
    struct Candidate {
        std::string windows, local;
    };
    std::vector<Candidate> candidates;
    for (const auto& folder : eaGamesFolders(system)) {
        const std::string local = storeLocalPath(system, folder);
        if (local.empty()) continue;
        std::vector<std::string> names;
        platform::listNames(local, [&](std::string_view name) { names.emplace_back(name); });
        // Sorting keeps the order of the games independent of the order in which the folder is
        // listed.
        std::sort(names.begin(), names.end());
        const std::string windows = system.paths.expand ? system.paths.expand(folder) : folder;
        for (const auto& name : names)
            candidates.push_back({joinPath(windows, name, PathStyle::Windows), platform::joinNative(local, name)});
    }
    std::unordered_set<std::string> taken;
    std::vector<Game> games;
    std::size_t read = 0;
    for (const auto& [windows, folder] : candidates) {
        const std::string file = platform::joinNative(folder, "__Installer", "installerdata.xml");
        if (!storeIsFile(system, file)) continue;
        // Two folder texts can lead to the same place, so the cleaned, case-folded local path
        // decides. The insert comes before the read, so a repeated folder is neither read nor
        // counted again.
        if (!taken.insert(foldCase(cleanPath(folder, platform::kNativePathStyle))).second) continue;
        ++read;
        // One byte past the limit is requested so that an oversized file arrives too long and
        // readEaInstallerData() rejects it, rather than parsing a cut-off text.
        const auto bytes = platform::readFilePrefix(file, kMaxInstallerDataBytes + 1);
        if (!bytes) continue;
        const auto data = readEaInstallerData(*bytes);
        if (!data || data->Title.empty()) continue;
        std::string program;
        // The path may come from the registry or the XML and point to nothing, so only an existing
        // file is taken. Otherwise program stays empty and the game is still listed.
        if (const std::string path = resolveEaPath(data->LauncherPath, windows, system.registry); !path.empty())
            if (const std::string local = storeLocalPath(system, path); !local.empty() && storeIsFile(system, local))
                program = local;

        Game g;
        g.ID = "ea:" + (data->ContentIds.empty() ? baseName(folder, platform::kNativePathStyle) : data->ContentIds.front());
        g.Name = data->Title;
        g.Kind = GameKind::Game;
        g.Source = "EA";
        g.InstallLocation = folder;
        g.Executable = program;
        if (system.clientLaunches && !data->ContentIds.empty()) g.LaunchTarget = eaLaunchAddress(data->ContentIds);
        else g.LaunchTarget = program;
        g.Owned = true;
        g.Installed = true;
        games.push_back(std::move(g));
    }
    if (read > 0 && message) message("Read " + std::to_string(read) + " EA app install record(s)");
    return games;
}

}  // namespace corvane
