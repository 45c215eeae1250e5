#include "discovery/executables.h"

#include <algorithm>
#include <array>
#include <optional>

#include "rules/normalize.h"
#include "platform/dir_walk.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "platform/version_info.h"
#include "support/text.h"

namespace corvane {
namespace {

// Lower-case words that mark a program as not the game itself.
constexpr std::array<std::string_view, 18> kExcludedWords{
    "unins", "uninstall", "setup", "installer", "crash", "report",
    "update", "updater", "launcherhelper", "vc_redist", "dxsetup", "easyanticheat",
    "eac", "unitycrashhandler", "cefprocess", "prereq", "redistributable", "sdk",
};

// Lower-case folder names that hold redistributables, support tools and installers.
constexpr std::array<std::string_view, 9> kSkippedFolders{
    "redist", "_commonredist", "support", "crashreporter", "installer",
    "installers", "prerequisites", "extras", "node_modules",
};

constexpr int kMaxDepth = 2;

bool isSkippedFolder(std::string_view name) {
    const std::string lower = toLowerASCII(name);
    return std::find(kSkippedFolders.begin(), kSkippedFolders.end(), lower) != kSkippedFolders.end();
}

int sizeScore(std::uint64_t size) {
    if (size > 100ull * 1024 * 1024) return 25;
    if (size > 20ull * 1024 * 1024) return 15;
    return 0;
}

int nameScore(const std::string& name, const std::string& title) {
    if (name == title) return 80;
    if (!title.empty() && (name.find(title) != std::string::npos || title.find(name) != std::string::npos)) return 40;
    return 0;
}

constexpr int kProductBonus = 70;
constexpr int kBestSizeScore = 25;

// The entry's score when it is a candidate and could beat best; nullopt
// otherwise. Entries are judged by name first: only one that could still win
// costs a query for its size and execute bit, and only one that could still
// win with them a file read (the signature of a native program, the version
// resource of a ".exe"), so that the data files and the other programs of a
// folder cost nothing beyond the listing. strings receives the entry's
// version strings when scoring reads them.
std::optional<int> candidateScore(const platform::WalkEntry& entry, const std::string& title, int best,
                                  std::optional<VersionStrings>& strings) {
    if (entry.Depth > kMaxDepth) return std::nullopt;
    const std::string lower = toLowerASCII(entry.Name);
    for (auto word : kExcludedWords)
        if (lower.find(word) != std::string::npos) return std::nullopt;

    const auto dot = lower.rfind('.');
    const bool windowsProgram = dot != std::string::npos && lower.substr(dot) == ".exe";
    // Without an execute bit nothing but a ".exe" counts; links and devices
    // never have one, and Windows gives none.
    if (!windowsProgram && (!entry.IsRegular || platform::kNativePathStyle == PathStyle::Windows)) return std::nullopt;
    const std::string_view stem = windowsProgram ? entry.Name.substr(0, dot) : entry.Name;

    int score = nameScore(normalizeName(stem), title) + (entry.Depth == 0 ? 20 : entry.Depth == 1 ? 10 : 0);
    // Native programs carry no version resource; a title that normalises to
    // nothing can never match a product name, so neither costs a file read.
    const bool mayMatchProduct = windowsProgram && !title.empty();
    const int bonus = mayMatchProduct ? kProductBonus : 0;
    if (score + kBestSizeScore + bonus <= best) return std::nullopt;
    const auto facts = platform::entryFacts(entry);
    if (!facts || (!windowsProgram && !facts->IsExecutable)) return std::nullopt;
    score += sizeScore(facts->Size);
    if (score + bonus <= best) return std::nullopt;
    if (!windowsProgram && !platform::isNativeExecutable(entry.Path)) return std::nullopt;
    if (mayMatchProduct) {
        strings = platform::versionStrings(entry.Path);
        if (normalizeName(strings->ProductName) == title) score += kProductBonus;
    }
    return score;
}

}  // namespace

std::string chooseExecutable(std::string_view folder, std::string_view title, VersionStrings& chosenStrings) {
    chosenStrings = {};
    // A missing folder needs no test of its own: the walk finds nothing in it.
    if (folder.empty() || isSkippedFolder(baseName(folder, platform::kNativePathStyle))) return {};
    const std::string wanted = normalizeName(title);
    int best = -999999;
    std::string chosen;
    std::optional<VersionStrings> bestStrings;
    platform::walkTree(folder, platform::WalkOrder::ByName, [&](const platform::WalkEntry& entry) {
        // A folder at the deepest level holds only entries one level too deep
        // to count, so it is not opened at all.
        if (entry.IsFolder) return entry.Depth < kMaxDepth && !isSkippedFolder(entry.Name);
        std::optional<VersionStrings> strings;
        if (auto score = candidateScore(entry, wanted, best, strings); score && *score > best) {
            best = *score;
            chosen = entry.Path;
            bestStrings = std::move(strings);
        }
        return false;
    }, platform::WalkFacts::OnRequest);
    if (!chosen.empty()) chosenStrings = bestStrings ? std::move(*bestStrings) : platform::versionStrings(chosen);
    return chosen;
}

std::string chooseExecutable(std::string_view folder, std::string_view title) {
    VersionStrings unused;
    return chooseExecutable(folder, title, unused);
}

}  // namespace corvane
