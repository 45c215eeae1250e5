#include "artwork/scaled_artwork.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <vector>

#include "artwork/picture_scale.h"
#include "platform/crypto.h"
#include "platform/dir_walk.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/text.h"

namespace corvane {
namespace {

// Two decodes at a time: a screen of cards asks for thirty pictures at once,
// and each decode of a large picture holds up to 160 MB.
constexpr int kMaxScaling = 2;

// Marks a width at which the original itself is the answer (scaling made it
// no smaller, or the picture could not be decoded), so that it is not tried
// again until the original changes.
constexpr std::string_view kAsStored = ".stored";
constexpr std::string_view kCopyKinds[] = {".jpg", ".png", kAsStored};

std::string digestHex(std::string_view text, std::size_t bytes) {
    const auto digest = platform::sha256(text);
    return hexLower(std::span<const std::uint8_t>(digest.data(), bytes));
}

std::string copiesFolder(const std::string& dataDir, const std::string& originalPath) {
    return platform::joinNative(scaledArtworkDir(dataDir), digestHex("scaled|" + originalPath, 10));
}

// "<width>-<digest of the original's stamp>": a new version of the original
// has new names.
std::string copyBase(int width, const platform::FileStamp& stamp) {
    const std::string text = std::to_string(stamp.Size) + "|" + std::to_string(stamp.ModifiedNs) + "|" +
                             std::to_string(stamp.Volume) + "|" + std::to_string(stamp.Id);
    return std::to_string(width) + "-" + digestHex(text, 6);
}

class ScaleGate {
public:
    void enter(const std::string& key) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return running_ < kMaxScaling && !busy_.contains(key); });
        busy_.insert(key);
        ++running_;
    }
    void leave(const std::string& key) {
        {
            std::lock_guard lock(mutex_);
            busy_.erase(key);
            --running_;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> busy_;
    int running_ = 0;
};

ScaleGate& scaleGate() {
    static ScaleGate gate;
    return gate;
}

struct GatePass {
    explicit GatePass(std::string k) : key(std::move(k)) { scaleGate().enter(key); }
    ~GatePass() { scaleGate().leave(key); }
    GatePass(const GatePass&) = delete;
    GatePass& operator=(const GatePass&) = delete;
    std::string key;
};

std::optional<PictureReply> cachedCopy(const std::string& folder, const std::string& base,
                                       const std::string& originalPath, std::int64_t modTime) {
    for (std::string_view kind : kCopyKinds) {
        const std::string path = platform::joinNative(folder, base + std::string(kind));
        if (!platform::isFile(path)) continue;
        const std::string& source = kind == kAsStored ? originalPath : path;
        if (auto content = platform::readFile(source)) return PictureReply{std::move(*content), modTime, source};
    }
    return std::nullopt;
}

// Copies of older versions of the original at this width, and saves that a
// process ended in the middle of.
void removeStaleCopies(const std::string& folder, int width) {
    platform::removeSaveLeftovers(folder);
    const std::string prefix = std::to_string(width) + "-";
    std::vector<std::string> stale;
    platform::listNames(folder, [&](std::string_view name) {
        if (name.starts_with(prefix)) stale.emplace_back(name);
    });
    std::error_code ec;
    for (const auto& name : stale) std::filesystem::remove(platform::fsPath(platform::joinNative(folder, name)), ec);
}

}  // namespace

std::string scaledArtworkDir(const std::string& dataDir) {
    return platform::joinNative(dataDir, "artwork", "scaled");
}

void removeScaledCopies(const std::string& dataDir, const std::string& originalPath) {
    std::error_code ec;
    std::filesystem::remove_all(platform::fsPath(copiesFolder(dataDir, originalPath)), ec);
}

std::optional<PictureReply> artworkAtWidth(const std::string& dataDir, const std::string& originalPath, int widthStep) {
    const auto stamp = platform::fileStamp(originalPath);
    const auto modTime = platform::fileModTime(originalPath);
    if (!stamp || !modTime) {
        removeScaledCopies(dataDir, originalPath);
        return std::nullopt;
    }
    const std::string folder = copiesFolder(dataDir, originalPath);
    const std::string base = copyBase(widthStep, *stamp);
    if (auto hit = cachedCopy(folder, base, originalPath, *modTime)) return hit;

    auto original = platform::readFile(originalPath);
    if (!original) return std::nullopt;
    const auto size = pictureSize(*original);
    // Already narrow enough: nothing to decode, nothing to keep.
    if (size && size->Width <= widthStep) return PictureReply{std::move(*original), *modTime, originalPath};

    GatePass pass(platform::joinNative(folder, base));
    // Another request may have made it while this one waited.
    if (auto hit = cachedCopy(folder, base, originalPath, *modTime)) return hit;
    auto scaled = scalePicture(*original, widthStep);
    const bool smaller = scaled && scaled->Bytes.size() < original->size();
    platform::makeDirs(folder);
    removeStaleCopies(folder, widthStep);
    // A copy that cannot be written is still the answer; the next request
    // tries again.
    if (!smaller) {
        (void)platform::writeFileAtomic(platform::joinNative(folder, base + std::string(kAsStored)), "", 0644);
        return PictureReply{std::move(*original), *modTime, originalPath};
    }
    const std::string path = platform::joinNative(folder, base + scaled->Extension);
    (void)platform::writeFileAtomic(path, scaled->Bytes, 0644);
    return PictureReply{std::move(scaled->Bytes), *modTime, path};
}

}  // namespace corvane
