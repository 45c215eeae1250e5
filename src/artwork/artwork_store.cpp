/*
 * Stores pictures on disk with the file name as the only index: the key is recomputed from the
 * entry at each lookup, so no table links entries to files. Lookup and download build the same
 * key, and the lookup leaves the extension open because only the downloaded bytes decide it. An
 * entry whose ID or name changes by more than ASCII letter case gets another key, and its earlier
 * files are no longer found.
 */
#include "artwork/artwork_store.h"

#include <algorithm>
#include <vector>

#include "artwork/mime_sniff.h"
#include "platform/crypto.h"
#include "platform/dir_walk.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/text.h"

namespace corvane {

std::string artworkDir(const ArtworkContext& ctx) {
    const std::string dir = platform::joinNative(ctx.DataDir, "artwork");
    platform::makeDirs(dir);
    return dir;
}

std::string artworkKey(std::string_view kind, const Game& game) {
    const std::string text =
        toLowerASCII(trimSpace("art-v4|" + game.ID + "|" + game.Name + "|" + std::string(kind)));
    const auto digest = platform::sha256(text);
    return hexLower(std::span<const std::uint8_t>(digest.data(), 10)) + "_" + std::string(kind);
}

std::string cachedArtwork(const ArtworkContext& ctx, std::string_view kind, const Game& game) {
    const std::string dir = artworkDir(ctx);
    // The dot closes the key, so a kind that merely begins with this kind's name cannot match.
    const std::string prefix = artworkKey(kind, game) + ".";
    std::vector<std::string> names;
    platform::listNames(dir, [&](std::string_view name) {
        if (name.starts_with(prefix)) names.emplace_back(name);
    });
    // Makes the choice independent of the folder's listing order: with both .jpg and .png stored,
    // .jpg is returned.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        const std::string path = platform::joinNative(dir, name);
        if (platform::isFile(path)) return path;
    }
    return {};
}

std::string artworkExtension(std::string_view type) {
    if (type.find("jpeg") != std::string_view::npos) return ".jpg";
    if (type.find("png") != std::string_view::npos) return ".png";
    if (type.find("webp") != std::string_view::npos) return ".webp";
    if (type.find("gif") != std::string_view::npos) return ".gif";
    return {};
}

std::string downloadArtwork(const ArtworkContext& ctx, std::string_view kind, const std::string& url, const Game& game) {
    if (url.empty()) return {};
    const Fetched got = getText(ctx, ctx.ArtworkClient, url, launcherAgent(ctx), kPictureLimit);
    if (!got.ok || got.body.size() < 1024) return {};
    // The bytes decide the type; the address's own ending is not consulted.
    const std::string ext = artworkExtension(sniffContentType(got.body));
    if (ext.empty()) return {};
    const std::string path = platform::joinNative(artworkDir(ctx), artworkKey(kind, game) + ext);
    if (!platform::writeFileAtomic(path, got.body, 0644)) return {};
    return path;
}

}  // namespace corvane
