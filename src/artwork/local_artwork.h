#pragma once
// Pictures that a game or launcher already keeps on disk, found without any
// request: Steam's library cache, and banner and logo files in a game folder.
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

// (banner, logo) from <steamRoot>/appcache/librarycache: the banner is the
// first existing of <id>_library_hero.jpg, <id>_header.jpg, <id>/<id>_library_hero.jpg
// and <id>/<id>_header.jpg, the logo the first of <id>_logo.png and
// <id>/<id>_logo.png; each empty when none exists. An app id that is not a
// decimal number gives two empty paths.
// After those, the names newer clients use in the app's folder, directly or
// one folder deeper: library_hero.jpg then header.jpg, and logo.png.
// Without any of those wide pictures the banner is the portrait:
// <id>_library_600x900.jpg, else library_600x900.jpg in the app's folder,
// directly or one folder deeper.
std::pair<std::string, std::string> steamArtwork(std::string_view steamRoot, std::string_view appID);

// Steam keeps its picture cache only in its installation folder, so a game
// in another library finds its pictures there: each picture from the first
// of the roots (the game's own library first) that has it, a wide banner of
// any root before a portrait.
std::pair<std::string, std::string> steamArtworkIn(const std::vector<std::string>& steamRoots, std::string_view appID);

// How a search for Steam's pictures asks after paths: isFile and isDir as
// platform::isFile and platform::isDir answer them. A source that searches
// the cache for many titles answers from one listing of its folder, where a
// title's pictures are mostly missing names.
struct PicturePathTests {
    std::function<bool(const std::string&)> isFile;
    std::function<bool(const std::string&)> isDir;
};

// steamArtworkIn with every question about a path asked of tests.
std::pair<std::string, std::string> steamArtworkIn(const std::vector<std::string>& steamRoots, std::string_view appID,
                                                   const PicturePathTests& tests);

// A banner directly inside the folder (never its sub-folders): the first
// existing of banner, header, hero, cover, background and splash as .jpg then
// .png; else, in name order, the first file whose lower-cased name ends with
// .jpg, .jpeg, .png or .webp and contains banner, header, hero, cover or
// splash. Empty when the folder is missing or unreadable or holds none.
std::string findLocalArtwork(std::string_view folder);

// The first existing of logo.png, logo.jpg, icon.png and icon.jpg directly
// inside the folder; empty otherwise.
std::string findLocalLogo(std::string_view folder);

// findLocalArtwork and findLocalLogo of the same folder, each only when asked
// for (empty otherwise), from one listing of it.
std::pair<std::string, std::string> findLocalPictures(std::string_view folder, bool banner, bool logo);

// The same from the names that a listing of the folder just gave the caller
// (its own walk of the folder), without listing it again.
std::pair<std::string, std::string> findLocalPictures(std::string_view folder, const std::vector<std::string>& names,
                                                      bool banner, bool logo);

}  // namespace corvane
