#pragma once
// Narrower copies of entries' pictures, kept in the artwork folder's "scaled"
// folder: one folder per original picture (named by a digest of its path),
// in it one file per width step and version of the original. A copy is found
// by the original's current stamp (size, modification time, identity), so a
// changed or replaced original is scaled again and its old copies go.
#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

// <data folder>/artwork/scaled
std::string scaledArtworkDir(const std::string& dataDir);

struct PictureReply {
    std::string Content;
    std::int64_t ModTime = 0;  // the original's modification time (Unix seconds)
    std::string TypePath;      // the file whose name gives the content type
};

// The picture to answer a request for the original at this width step (see
// pictureWidthStep): its cached copy, a copy made now (and cached, written
// atomically), or, when scaling gains nothing or cannot be done (already as
// narrow, not a JPEG or PNG, damaged, too large), the original itself.
// Nullopt when the original cannot be read; its copies are then removed.
// At most two pictures are decoded at a time, and one copy is written by one
// request while others for it wait and then read it.
std::optional<PictureReply> artworkAtWidth(const std::string& dataDir, const std::string& originalPath, int widthStep);

// Removes every scaled copy of the original.
void removeScaledCopies(const std::string& dataDir, const std::string& originalPath);

}  // namespace corvane
