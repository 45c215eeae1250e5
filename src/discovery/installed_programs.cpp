/*
 * Turns Uninstall records into game candidates in two stages. The first copies the values as
 * stored from three registry places; the second expands them, settles on a folder, sorts the title
 * into launcher, game or application, picks an executable and fills a Game. The second stage takes
 * its path handling from a RecordPaths, so records written by another system pass through the same
 * checks as native ones. A record that fails one check yields nothing and the rest go on. No state
 * is kept between calls.
 */
#include "discovery/installed_programs.h"

#include <algorithm>
#include <limits>
#include <tuple>

#include "artwork/local_artwork.h"
#include "rules/classify.h"
#include "discovery/executables.h"
#include "discovery/expand_env.h"
#include "rules/identity.h"
#include "rules/normalize.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/path_text.h"
#include "support/text.h"

namespace corvane {
namespace {

using platform::RegRoot;
using platform::RegView;

constexpr std::string_view kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The number form wins; the text form is read only when there is no dword under that name.
std::int64_t estimatedSizeKiB(const RegistryReader& registry, RegRoot root, const std::string& key, RegView view) {
    if (auto number = registry.dword(root, key, "EstimatedSize", view)) return *number;
    return parseCount(trimSpace(registry.string(root, key, "EstimatedSize", view)));
}

// Where the record's files are, as the record's system writes it. Relative
// paths (a bare "msiexec.exe" in an uninstall command, an unexpanded
// %SystemRoot%) would be read against the working folder, which is never the
// title's folder, so they give nothing.
std::string locationOf(const InstalledProgram& r, const std::string& icon, const RecordPaths& paths) {
    auto isAbsolute = [&](std::string_view path) { return isAbsolutePath(path, paths.style); };
    std::string location = paths.expand(r.InstallLocation);
    // The fallbacks run only while the location is empty. An icon of "C:\Games\Foo\foo.exe" gives
    // "C:\Games\Foo". A location that is filled but relative is not replaced by them and ends as
    // nothing at the return.
    if (location.empty() && isAbsolute(icon)) location = dirName(icon, paths.style);
    if (location.empty()) {
        const std::string exe = executableFromCommand(paths.expand(r.UninstallString));
        if (isAbsolute(exe)) location = dirName(exe, paths.style);
    }
    return isAbsolute(location) ? location : std::string();
}

}  // namespace

std::vector<InstalledProgram> readInstalledPrograms(const RegistryReader& registry) {
    struct Place {
        RegRoot root;
        RegView view;
    };
    // The order here is the order of the result. The local machine is read once per view because
    // 32-bit and 64-bit programs register in separate branches.
    constexpr Place places[] = {
        {RegRoot::LocalMachine, RegView::View64},
        {RegRoot::LocalMachine, RegView::View32},
        {RegRoot::CurrentUser, RegView::Default},
    };
    std::vector<InstalledProgram> records;
    for (const auto& [root, view] : places) {
        for (const auto& sub : registry.subkeys(root, kUninstallKey, view)) {
            const std::string key = std::string(kUninstallKey) + "\\" + sub;
            auto text = [&](std::string_view name) { return registry.string(root, key, name, view); };
            records.push_back({
                .DisplayName = text("DisplayName"),
                .Publisher = text("Publisher"),
                .InstallLocation = text("InstallLocation"),
                .DisplayIcon = text("DisplayIcon"),
                .UninstallString = text("UninstallString"),
                .EstimatedSizeKiB = estimatedSizeKiB(registry, root, key, view),
            });
        }
    }
    return records;
}

RecordPaths nativeRecordPaths() {
    return {
        .expand = [](std::string_view text) { return expandEnv(text); },
        .local = [](std::string_view path) { return std::string(path); },
        .style = platform::kNativePathStyle,
    };
}

std::optional<Game> installedProgramCandidate(const InstalledProgram& r, bool showLaunchers, bool showExternalApps,
                                              const RecordPaths& paths, bool pictures) {
    const std::string name(trimSpace(r.DisplayName));
    if (name.empty() || isBlockedTitle(name)) return std::nullopt;
    const std::string publisher(trimSpace(r.Publisher));
    const std::string icon = cleanIconPath(paths.expand(r.DisplayIcon));
    const std::string location = locationOf(r, icon, paths);
    if (location.empty() || isBlockedEntry(name, location)) return std::nullopt;
    // From here two texts stand for one folder: location, as the record wrote it, feeds the rules,
    // while folder, as this system reaches it, feeds the file checks and the result. Swapping them
    // would misread records from another system.
    const std::string folder = paths.local(location);
    if (folder.empty() || !(paths.isDir ? paths.isDir(folder) : platform::isDir(folder))) return std::nullopt;

    GameKind kind;
    // Launchers are tested first, so one that is switched off is dropped here and doesn't get a
    // second chance as a game or application.
    if (isLauncherApp(name, publisher, location)) {
        if (!showLaunchers) return std::nullopt;
        kind = GameKind::Launcher;
    } else if (looksLikeGame(name, publisher, location)) {
        kind = GameKind::Game;
    } else if (showExternalApps && looksLikeExternalApp(name, publisher, location)) {
        kind = GameKind::App;
    } else {
        return std::nullopt;
    }

    const std::string iconFile = isAbsolutePath(icon, paths.style) ? paths.local(icon) : std::string();
    // An icon that is itself an existing .exe is taken as the program. An .ico or .dll icon, or a
    // missing file, leaves the choice to a search of the folder.
    const bool iconIsProgram =
        !iconFile.empty() && (paths.isFile ? paths.isFile(iconFile) : platform::isFile(iconFile)) &&
        toLowerASCII(iconFile).ends_with(".exe");
    const std::string executable = iconIsProgram ? iconFile : chooseExecutable(folder, name);
    if (executable.empty()) return std::nullopt;

    const std::string source =
        kind == GameKind::Launcher ? launcherSource(name, publisher, location) : sourceFrom(name, publisher, location);
    // The largest KiB count whose byte value still fits: 9007199254740991. The clamp has to come
    // before the multiplication, which could otherwise overflow; negative sizes become 0.
    constexpr std::int64_t kMaxKiB = std::numeric_limits<std::int64_t>::max() / 1024;

    Game g;
    // Name and folder both go into the id, so changing how either is formed changes the ids of
    // existing titles.
    g.ID = "reg:" + normalizeName(name + folder);
    g.Name = name;
    g.Publisher = publisher;
    g.Manufacturer = manufacturerFrom(name, publisher, source);
    g.Kind = kind;
    g.InstallLocation = folder;
    g.LaunchTarget = executable;
    g.Executable = executable;
    if (pictures) std::tie(g.BannerPath, g.LogoPath) = findLocalPictures(folder, true, true);
    g.SizeBytes = std::clamp<std::int64_t>(r.EstimatedSizeKiB, 0, kMaxKiB) * 1024;
    g.Source = source;
    g.Owned = kind == GameKind::Game;
    g.Installed = true;
    return g;
}

std::vector<Game> discoverRegistryEntries(bool showLaunchers, bool showExternalApps) {
    std::vector<Game> games;
    for (const auto& record : readInstalledPrograms())
        if (auto g = installedProgramCandidate(record, showLaunchers, showExternalApps)) games.push_back(std::move(*g));
    return games;
}

}  // namespace corvane
