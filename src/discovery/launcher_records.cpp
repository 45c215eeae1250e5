/*
 * Turns what two game launchers leave on disk and in the registry into Game records. On the Epic
 * side, each manifest is parsed into an EpicManifest, its paths are made local, its folder is
 * checked, and only then is a program settled on and a launch address built. On the Ubisoft side,
 * registry records yield little but a folder, so the title and publisher come from the version
 * strings of the program chosen there. Both paths skip a bad entry and go on with the next, and
 * nothing is kept between calls.
 */
#include "discovery/launcher_records.h"

#include <algorithm>
#include <unordered_set>

#include "artwork/local_artwork.h"
#include "rules/classify.h"
#include "discovery/executables.h"
#include "discovery/expand_env.h"
#include "rules/identity.h"
#include "platform/dir_walk.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "platform/registry.h"
#include "platform/version_info.h"
#include "support/case_fold.h"
#include "support/json_text.h"
#include "support/path_text.h"
#include "support/text.h"

namespace corvane {
namespace {

// Manifests are a few kilobytes; a larger file is not one.
constexpr std::size_t kMaxManifestBytes = 4u << 20;

bool isAbsolute(std::string_view path) { return isAbsolutePath(path, platform::kNativePathStyle); }

// Strips quotes from each end on its own, so an unpaired one goes too. The result is a view into
// the argument, which must outlive it.
std::string_view trimQuotes(std::string_view s) {
    while (!s.empty() && s.front() == '"') s.remove_prefix(1);
    while (!s.empty() && s.back() == '"') s.remove_suffix(1);
    return s;
}

// For comparing folders only: letter case is folded away, so the key must not be used to open
// anything.
std::string folderKey(std::string_view folder) { return foldCase(cleanPath(folder, platform::kNativePathStyle)); }

std::string lastElement(std::string_view folder) { return baseName(folder, platform::kNativePathStyle); }

// Looks in g.InstallLocation, so that field must be set before the call.
void addPictures(Game& g) {
    std::tie(g.BannerPath, g.LogoPath) = findLocalPictures(g.InstallLocation, true, true);
}

}  // namespace

std::optional<EpicManifest> readEpicManifest(std::string_view text) {
    const auto json = parseJSONDocument(text);
    if (!json || !json->is_object()) return std::nullopt;
    EpicManifest m;
    struct TextField {
        std::string_view key;
        std::string EpicManifest::*member;
    };
    // Keys here must be lower case, because the manifest's key is lowered before the comparison.
    static constexpr TextField kTexts[] = {
        {"displayname", &EpicManifest::DisplayName},         {"installlocation", &EpicManifest::InstallLocation},
        {"launchexecutable", &EpicManifest::LaunchExecutable}, {"catalognamespace", &EpicManifest::CatalogNamespace},
        {"catalogitemid", &EpicManifest::CatalogItemId},     {"appname", &EpicManifest::AppName},
    };
    // Unknown keys are passed over and absent ones leave their defaults. If two keys differ only
    // in case, the one visited later wins.
    for (auto it = json->begin(); it != json->end(); ++it) {
        const std::string key = toLowerASCII(it.key());
        const auto& value = it.value();
        if (key == "installsize") {
            // The unsigned case comes first because the JSON library counts unsigned values as
            // integers too. Without the range check, 9223372036854775808 would turn negative in
            // the signed field; here it rejects the manifest. Negative numbers take the second
            // branch, and a fraction such as 1.5 the last.
            if (value.is_number_unsigned()) {
                if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
                m.InstallSize = static_cast<std::int64_t>(value.get<std::uint64_t>());
            } else if (value.is_number_integer()) {
                m.InstallSize = value.get<std::int64_t>();
            } else {
                return std::nullopt;
            }
            continue;
        }
        for (const auto& field : kTexts) {
            if (key != field.key) continue;
            if (!value.is_string()) return std::nullopt;
            m.*field.member = value.get<std::string>();
        }
    }
    return m;
}

std::string epicLaunchAddress(const EpicManifest& m) {
    if (m.CatalogNamespace.empty() || m.CatalogItemId.empty() || m.AppName.empty()) return {};
    return "com.epicgames.launcher://apps/" + m.CatalogNamespace + "%3A" + m.CatalogItemId + "%3A" + m.AppName +
           "?action=launch&silent=true";
}

std::string epicManifestFolder(std::string_view programData) {
    return platform::joinNative(programData, "Epic", "EpicGamesLauncher", "Data", "Manifests");
}

std::vector<Game> discoverEpicIn(std::string_view manifestFolder, const std::function<void(const std::string&)>& progress,
                                 const std::function<std::string(std::string_view)>& localPath) {
    std::vector<std::string> files;
    platform::listNames(manifestFolder, [&](std::string_view name) {
        // The suffix alone is five characters long, so a file named just ".item" is refused.
        if (name.size() > 5 && name.ends_with(".item")) files.emplace_back(name);
    });
    // Fixes the order of the results, whatever order the folder is listed in.
    std::sort(files.begin(), files.end());
    if (files.empty()) return {};
    if (progress) progress("Reading " + std::to_string(files.size()) + " Epic Games manifests");

    std::vector<Game> games;
    for (const auto& file : files) {
        const std::string path = platform::joinNative(manifestFolder, file);
        // Asks for one byte over the limit to tell a file that just fits from one cut short:
        // 4194304 bytes are accepted, while 4194305 show that the file is too large.
        const auto text = platform::readFilePrefix(path, kMaxManifestBytes + 1);
        if (!text || text->size() > kMaxManifestBytes) continue;
        auto m = readEpicManifest(*text);
        if (!m || m->DisplayName.empty() || m->InstallLocation.empty()) continue;
        std::string executable = m->LaunchExecutable;
        if (localPath) {
            // Kept before InstallLocation is overwritten, since a relative program must be joined
            // in Windows form before translation: "C:\Games\Foo" with "Bin\Foo.exe" is translated
            // as "C:\Games\Foo\Bin\Foo.exe".
            const std::string windowsFolder = m->InstallLocation;
            m->InstallLocation = localPath(windowsFolder);
            if (!executable.empty())
                executable = localPath(isAbsolutePath(executable, PathStyle::Windows)
                                           ? executable
                                           : joinPath(windowsFolder, executable, PathStyle::Windows));
        }
        // Tested after translation, so a folder that localPath answers with an empty text is
        // dropped here.
        if (m->InstallLocation.empty() || !isAbsolute(m->InstallLocation) || !platform::isDir(m->InstallLocation) ||
            isBlockedTitle(m->DisplayName))
            continue;

        if (!executable.empty() && !isAbsolute(executable))
            executable = platform::joinNative(m->InstallLocation, executable);
        VersionStrings strings;
        // When the manifest's program is missing, one is picked from the folder and strings is
        // filled along with it. A title for which none is found is still kept, as the launcher
        // address can start it.
        if (executable.empty() || !platform::isFile(executable))
            executable = chooseExecutable(m->InstallLocation, m->DisplayName, strings);
        else
            strings = platform::versionStrings(executable);

        Game g;
        g.ID = "epic:" + m->AppName;
        g.Name = m->DisplayName;
        g.Publisher = strings.CompanyName;
        g.Manufacturer = manufacturerFrom(g.Name, g.Publisher, "Epic Games");
        g.InstallLocation = m->InstallLocation;
        g.LaunchTarget = epicLaunchAddress(*m);
        // The address needs three catalogue fields; with one missing, the program is started
        // directly.
        if (g.LaunchTarget.empty()) g.LaunchTarget = executable;
        g.Executable = executable;
        addPictures(g);
        g.SizeBytes = m->InstallSize;
        g.Kind = GameKind::Game;
        g.Source = "Epic Games";
        g.Owned = true;
        g.Installed = true;
        games.push_back(std::move(g));
    }
    return games;
}

std::vector<Game> discoverEpic(const std::function<void(const std::string&)>& progress) {
    const std::string programData = platform::getEnv("ProgramData");
    if (programData.empty() || !isAbsolute(programData)) return {};
    return discoverEpicIn(epicManifestFolder(programData), progress);
}

// Variables are expanded before trimming, and quotes go before white space, so blanks inside the
// quotes are removed as well.
std::string ubisoftFolder(std::string_view installDir, std::string_view installLocation) {
    std::string folder = expandEnv(installDir);
    if (folder.empty()) folder = expandEnv(installLocation);
    return std::string(trimSpace(trimQuotes(folder)));
}

std::vector<Game> discoverUbisoft(const std::function<void(const std::string&)>& progress) {
    using platform::RegRoot;
    using platform::RegView;
    constexpr std::string_view kInstalls = "SOFTWARE\\Ubisoft\\Launcher\\Installs";
    struct Place {
        RegRoot root;
        RegView view;
    };
    // Order matters: when two places name the same folder, the earlier one supplies the record.
    constexpr Place places[] = {
        {RegRoot::LocalMachine, RegView::View32},
        {RegRoot::LocalMachine, RegView::View64},
        {RegRoot::CurrentUser, RegView::Default},
    };
    // Shared by all three places, so a folder recorded in both registry views gives one game.
    std::unordered_set<std::string> taken;
    std::vector<Game> games;
    for (const auto& [root, view] : places) {
        const auto records = platform::regSubkeys(root, kInstalls, view);
        if (!records.empty() && progress)
            progress("Reading " + std::to_string(records.size()) + " Ubisoft Connect install record(s)");
        for (const auto& id : records) {
            const std::string key = std::string(kInstalls) + "\\" + id;
            const std::string folder = ubisoftFolder(platform::regString(root, key, "InstallDir", view),
                                                     platform::regString(root, key, "InstallLocation", view));
            // A relative folder would be read against the working folder.
            if (folder.empty() || !isAbsolute(folder) || !platform::isDir(folder)) continue;
            const std::string folderName = lastElement(folder);
            if (isBlockedEntry(folderName, folder) || taken.contains(folderKey(folder))) continue;
            VersionStrings strings;
            const std::string executable = chooseExecutable(folder, folderName, strings);
            // The program is also the launch target here, so a folder without one cannot become a
            // game.
            if (executable.empty()) continue;
            std::string title(trimSpace(strings.ProductName));
            // Some programs carry their own file name as product name: "Game.exe" for "game.exe"
            // says nothing, so the folder's name is used instead.
            if (title.empty() || toLowerASCII(title) == toLowerASCII(lastElement(executable))) title = folderName;
            // Asked again because the product name may be blocked where the folder name was not.
            if (isBlockedEntry(title, folder)) continue;
            // Marked only once accepted, so a rejected record does not hide a later one for the
            // same folder.
            taken.insert(folderKey(folder));

            Game g;
            g.ID = "ubisoft:" + id;
            g.Name = title;
            g.Publisher = strings.CompanyName;
            g.Manufacturer = manufacturerFrom(title, g.Publisher, "Ubisoft");
            g.InstallLocation = folder;
            g.LaunchTarget = executable;
            g.Executable = executable;
            addPictures(g);
            g.Kind = GameKind::Game;
            g.Source = "Ubisoft";
            g.Owned = true;
            g.Installed = true;
            games.push_back(std::move(g));
        }
    }
    return games;
}

}  // namespace corvane
