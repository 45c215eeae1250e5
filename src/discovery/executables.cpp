#include "discovery/executables.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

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

// A program that counts, with its score before the product-name bonus.
struct Candidate {
    std::string path;
    int score = 0;
    bool mayMatchProduct = false;  // a ".exe" and a title: the bonus may apply
    std::optional<VersionStrings> strings;
    int bound() const { return score + (mayMatchProduct ? kProductBonus : 0); }
};

// The entry as a candidate when it is one and could still beat `best` (the
// best score without bonuses so far, which an entry later in the walk must
// pass). Entries are judged by name first: only one that could still win costs
// a query for its size and execute bit, and only a native program one file
// read (its signature), so that the data files and the other programs of a
// folder cost nothing beyond the listing. Version resources are left to
// chosen(), which reads them only where they decide.
std::optional<Candidate> candidateOf(const platform::WalkEntry& entry, const std::string& title, int best) {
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

    Candidate c;
    c.path = std::string(entry.Path);
    c.score = nameScore(normalizeName(stem), title) + (entry.Depth == 0 ? 20 : entry.Depth == 1 ? 10 : 0);
    // Native programs carry no version resource; a title that normalises to
    // nothing can never match a product name.
    c.mayMatchProduct = windowsProgram && !title.empty();
    if (c.bound() + kBestSizeScore <= best) return std::nullopt;
    const auto facts = platform::entryFacts(entry);
    if (!facts || (!windowsProgram && !facts->IsExecutable)) return std::nullopt;
    c.score += sizeScore(facts->Size);
    if (c.bound() <= best) return std::nullopt;
    if (!windowsProgram && !platform::isNativeExecutable(entry.Path)) return std::nullopt;
    return c;
}

// The winner: the highest final score, the first in walk order of equals. A
// candidate's version resource is read only while it could change the
// outcome, so a folder with one program reads none.
Candidate* chosen(std::vector<Candidate>& candidates, const std::string& title) {
    for (;;) {
        // The first of the highest bounds; its own final score is at least
        // its score, and no other can pass its bound.
        Candidate* top = nullptr;
        for (auto& c : candidates)
            if (!top || c.bound() > top->bound()) top = &c;
        if (!top) return nullptr;
        if (!top->mayMatchProduct) return top;
        // Without the bonus it still wins when every other one stays below
        // its score (or only reaches it later in the walk).
        bool winsAnyway = true;
        for (auto& c : candidates)
            if (&c != top && (c.bound() > top->score || (c.bound() == top->score && &c < top))) winsAnyway = false;
        if (winsAnyway) return top;
        top->strings = platform::versionStrings(top->path);
        if (normalizeName(top->strings->ProductName) == title) top->score += kProductBonus;
        top->mayMatchProduct = false;
    }
}

// chooseExecutable; chosenStrings, when given, receives the chosen program's
// version strings.
std::string choose(std::string_view folder, std::string_view title, VersionStrings* chosenStrings,
                   std::vector<std::string>* folderNames) {
    if (chosenStrings) *chosenStrings = {};
    if (folderNames) folderNames->clear();
    // A missing folder needs no test of its own: the walk finds nothing in it.
    if (folder.empty() || isSkippedFolder(baseName(folder, platform::kNativePathStyle))) return {};
    const std::string wanted = normalizeName(title);
    int best = -999999;
    std::vector<Candidate> candidates;
    platform::walkTree(folder, platform::WalkOrder::ByName, [&](const platform::WalkEntry& entry) {
        if (folderNames && entry.Depth == 0) folderNames->emplace_back(entry.Name);
        // A folder at the deepest level holds only entries one level too deep
        // to count, so it is not opened at all.
        if (entry.IsFolder) return entry.Depth < kMaxDepth && !isSkippedFolder(entry.Name);
        if (auto c = candidateOf(entry, wanted, best)) {
            best = std::max(best, c->score);
            candidates.push_back(std::move(*c));
        }
        return false;
        // A scan's drive walk passes through the same folders later.
    }, platform::WalkFacts::OnRequest, platform::WalkListings::Keep);
    Candidate* winner = chosen(candidates, wanted);
    if (!winner) return {};
    if (chosenStrings)
        *chosenStrings = winner->strings ? std::move(*winner->strings) : platform::versionStrings(winner->path);
    return winner->path;
}

}  // namespace

std::string chooseExecutable(std::string_view folder, std::string_view title, VersionStrings& chosenStrings) {
    return choose(folder, title, &chosenStrings, nullptr);
}

std::string chooseExecutable(std::string_view folder, std::string_view title, std::vector<std::string>& folderNames) {
    return choose(folder, title, nullptr, &folderNames);
}

std::string chooseExecutable(std::string_view folder, std::string_view title) {
    return choose(folder, title, nullptr, nullptr);
}

}  // namespace corvane
