#pragma once
// Logos cut from the games' own executables: the largest image of the first
// icon group, as PNG, stored under the entry's logo key so the stored-file
// lookup finds it. Read with our PE reader on every platform; no process is
// started.
#include <string>
#include <string_view>
#include <vector>

#include "artwork/artwork_context.h"
#include "library/game.h"

namespace corvane {

// For each entry without an existing logo file, with an existing executable
// and no stored "<logo key>.png" yet, writes that PNG when the executable has
// an icon. Reports nothing; entries that fail are skipped.
void extractExecutableIcons(const ArtworkContext& ctx, const std::vector<Game>& games);

// The PNG bytes of the largest icon of the executable's first icon group
// (a PNG image as stored, a bitmap image converted); empty when there is none
// or it is damaged.
std::string executableIconPng(const std::string& executablePath);
// The same from the executable's bytes, for tests and fuzzing.
std::string executableIconPngFromBytes(std::string_view bytes);

// An icon image of a group (PNG or DIB) as PNG bytes; empty when damaged.
std::string iconImageToPng(std::string_view image);

}  // namespace corvane
