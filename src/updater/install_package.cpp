/*
 * Installs a zip over a folder in stages, so that a failure can be undone. Every entry is first
 * checked into a plan, with nothing written; then folders are made, the files unpacked under
 * temporary names, and last moved into place by renames. A journal passed through these steps
 * records each folder made, temporary file and placed file, and rolling back works from it. The
 * archive must stay open until unpacking ends, because the plan holds entry indexes, not contents.
 */
#include "updater/install_package.h"

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "platform/file_writer.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "platform/system.h"
#include "support/text.h"
#include "updater/entry_names.h"

namespace corvane::updater {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTempSuffix = ".update-temp";
constexpr const char* kOldSuffix = ".update-old";
constexpr std::uint8_t kOpsysUnix = 3;  // ZIP_OPSYS_UNIX
constexpr std::uint32_t kModeTypeMask = 0170000, kModeLink = 0120000, kModeAnyExec = 0111;

struct ArchiveCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct EntryCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

struct PlannedEntry {
    zip_uint64_t index = 0;
    std::string relative;  // "/"-separated, from safeEntryPath
    bool folder = false;
    bool unixExecutable = false;
};

// What this run changed on disk, so that a failure can take it back.
struct Journal {
    std::vector<std::string> createdFolders;  // in creation order
    std::vector<std::string> tempFiles;
    struct Placed {
        std::string destination;
        // True when a file stood at the destination and now waits under the old suffix; only then
        // is there something to move back.
        bool hadOld = false;
    };
    std::vector<Placed> placed;
};

std::string nativeJoin(const std::string& target, const std::string& relative) {
    if (relative == ".") return target;
    return platform::joinNative(target, relative);
}

std::string zipErrorText(zip_error_t* error) {
    // Copied before zip_error_fini, which may free the text the pointer refers to.
    std::string text = zip_error_strerror(error);
    zip_error_fini(error);
    return text;
}

Result<std::unique_ptr<zip_t, ArchiveCloser>> openArchive(const std::string& package) {
    // The file source reads its path as UTF-8 on every system.
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_file_create(package.c_str(), 0, -1, &error);
    if (!source) return fail("Could not open " + package + ": " + zipErrorText(&error));
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive) {
        // libzip takes over the source only when the open succeeds; on failure it is still ours to
        // free.
        zip_source_free(source);
        return fail("Could not open " + package + ": " + zipErrorText(&error));
    }
    zip_error_fini(&error);
    return std::unique_ptr<zip_t, ArchiveCloser>(archive);
}

Result<std::vector<PlannedEntry>> planEntries(zip_t* archive) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    std::vector<PlannedEntry> plan;
    std::set<std::string> fileKeys;
    plan.reserve(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
        if (!raw) return fail(std::string("Could not read the archive: ") + zip_strerror(archive));
        std::string_view name(raw);
        const bool folder = !name.empty() && (name.back() == '/' || name.back() == '\\');
        auto relative = safeEntryPath(name);
        // A folder entry may resolve to the target itself, as "./" does; a file cannot take the
        // folder's place.
        if (!relative || (!folder && *relative == ".")) return fail("unsafe archive");
        std::uint8_t opsys = 0;
        std::uint32_t attributes = 0;
        bool unixExecutable = false;
        if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) == 0 && opsys == kOpsysUnix) {
            // The upper 16 bits hold the Unix mode: 0x81ED0000 gives 0100755, a regular file whose
            // execute bits are set.
            const std::uint32_t mode = attributes >> 16;
            // A link could point anywhere; unpacked as a file it would be garbage.
            if ((mode & kModeTypeMask) == kModeLink) return fail("unsafe archive");
            unixExecutable = (mode & kModeAnyExec) != 0;
        }
        // Two entries for one file (Windows names ignore case) would make the
        // second one's backup the first one's new file; no real package has them.
        if (!folder && !fileKeys.insert(toLowerASCII(*relative)).second) return fail("unsafe archive");
        plan.push_back({index, std::move(*relative), folder, unixExecutable});
    }
    return plan;
}

// Climbs from folder to the nearest one that exists, then creates the missing ones from the top
// down. For /app/a/b with only /app there, missing holds /app/a/b and /app/a and is walked
// backwards. Folders found on the climb do not enter the journal, so rolling back leaves them.
Result<> makeFolders(const std::string& folder, Journal& journal) {
    std::vector<std::string> missing;
    for (std::string at = folder; !platform::isDir(at);) {
        missing.push_back(at);
        std::string parent = dirName(at, platform::kNativePathStyle);
        // A root is its own parent; without this the climb would not end when even the root is not
        // found.
        if (parent == at) break;
        at = std::move(parent);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        std::error_code ec;
        fs::create_directory(platform::fsPath(*it), ec);
        if (ec || !platform::isDir(*it)) return fail("Could not create " + *it + ": " + ec.message());
        // Journaled one at a time, so those made before a failure are still taken back.
        journal.createdFolders.push_back(*it);
    }
    return {};
}

// Writes one entry to destination, which is the temporary name. The execute bits are set here
// already, and the later rename carries them along.
Result<> unpackEntry(zip_t* archive, const PlannedEntry& entry, const std::string& destination) {
    std::unique_ptr<zip_file_t, EntryCloser> in(zip_fopen_index(archive, entry.index, 0));
    if (!in) return fail("Could not read " + entry.relative + ": " + zip_strerror(archive));
    platform::FileWriter out;
    if (auto opened = out.open(destination); !opened) return opened;
    std::string buffer(1 << 16, '\0');
    bool looksLikeProgram = false, first = true;
    for (;;) {
        const zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
        if (n < 0) return fail("Could not read " + entry.relative + ": " + zip_file_strerror(in.get()));
        if (n == 0) break;
        const std::string_view piece(buffer.data(), static_cast<std::size_t>(n));
        // Only the first piece can hold the ELF signature. The literal is in two parts because
        // "\x7fE" would take the E as another hex digit.
        if (first) looksLikeProgram = piece.starts_with("\x7f" "ELF");
        first = false;
        if (auto written = out.write(piece); !written) return written;
    }
    if (auto closed = out.close(); !closed) return closed;
    if (entry.unixExecutable || looksLikeProgram)
        if (auto runnable = platform::makeRunnable(destination); !runnable) return runnable;
    return {};
}

void removeQuietly(const std::string& path) {
    std::error_code ec;
    fs::remove(platform::fsPath(path), ec);
}

Result<> renameFile(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::rename(platform::fsPath(from), platform::fsPath(to), ec);
    if (ec) return fail("Could not replace " + to + ": " + ec.message());
    return {};
}

// Puts every replaced file back and removes what this run added, newest first.
void rollBack(Journal& journal) {
    // The new file goes before the old one takes its name back. Errors are dropped, so one file
    // that cannot be restored does not keep the others from being tried.
    for (auto it = journal.placed.rbegin(); it != journal.placed.rend(); ++it) {
        removeQuietly(it->destination);
        if (it->hadOld) (void)renameFile(it->destination + kOldSuffix, it->destination);
    }
    // Files already moved into place no longer have a temporary name, and removing a missing path
    // does nothing.
    for (const auto& temp : journal.tempFiles) removeQuietly(temp);
    // Last and innermost first, since a folder goes only once its files and subfolders are gone.
    for (auto it = journal.createdFolders.rbegin(); it != journal.createdFolders.rend(); ++it) {
        std::error_code ec;
        fs::remove(platform::fsPath(*it), ec);  // only when empty
    }
}

Result<> unpackAndPlace(zip_t* archive, const std::vector<PlannedEntry>& plan, const std::string& target,
                        Journal& journal) {
    std::vector<const PlannedEntry*> files;
    for (const auto& entry : plan)
        if (!entry.folder) files.push_back(&entry);

    for (const auto& entry : plan) {
        const std::string destination = nativeJoin(target, entry.relative);
        const std::string folder = entry.folder ? destination : dirName(destination, platform::kNativePathStyle);
        if (auto made = makeFolders(folder, journal); !made) return made;
    }
    // The slow part (reading and writing every byte) happens beside the
    // installation, which stays whole until the quick renames below.
    for (const PlannedEntry* entry : files) {
        const std::string temp = nativeJoin(target, entry->relative) + kTempSuffix;
        // Recorded before the unpacking starts, so a half-written file is removed as well.
        journal.tempFiles.push_back(temp);
        if (auto unpacked = unpackEntry(archive, *entry, temp); !unpacked) return unpacked;
    }
    for (const PlannedEntry* entry : files) {
        const std::string destination = nativeJoin(target, entry->relative);
        Journal::Placed placed{destination, false};
        // A symbolic link is set aside like a file; the rename moves the link itself, not what it
        // points to.
        if (platform::isFile(destination) || fs::is_symlink(platform::fsPath(destination))) {
            removeQuietly(destination + kOldSuffix);  // left over from an earlier run
            if (auto kept = renameFile(destination, destination + kOldSuffix); !kept) return kept;
            placed.hadOld = true;
        }
        // Recorded between the two renames: should the second fail, rolling back still finds the
        // old file. Were it recorded after, the old file would stay under its old suffix.
        journal.placed.push_back(placed);
        if (auto moved = renameFile(destination + kTempSuffix, destination); !moved) return moved;
    }
    return {};
}

}  // namespace

Result<> installPackage(const std::string& package, const std::string& target) {
    auto archive = openArchive(package);
    if (!archive) return std::unexpected(archive.error());
    auto plan = planEntries(archive->get());
    if (!plan) return std::unexpected(plan.error());

    // Up to here nothing was written, so the earlier errors return without rolling back.
    Journal journal;
    if (auto done = unpackAndPlace(archive->get(), *plan, target, journal); !done) {
        rollBack(journal);
        return done;
    }
    // Everything stands; the old copies go. One still in use (Windows) stays
    // behind under its ".update-old" name and is replaced by the next update.
    for (const auto& placed : journal.placed)
        if (placed.hadOld) removeQuietly(placed.destination + kOldSuffix);
    return {};
}

}  // namespace corvane::updater
