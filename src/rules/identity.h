#pragma once
// The rules that make one library entry out of every sighting of a game: the
// titles and folders that never become entries, the known older games without
// a launcher, the key a scan files an entry under, and the merge that keeps
// what the library already knew.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "rules/game.h"

namespace corvane {

// Full Unicode lower-casing as far as keyword rules can see it: ASCII letters,
// and the two non-ASCII characters whose lower case is an ASCII letter.
std::string lowerCaseText(std::string_view text);

bool isBlockedTitle(std::string_view title);
bool isBlockedEntry(std::string_view title, std::string_view folder);

// The display title of the known older game whose keyword the normalised text
// contains (a name, a path, or both joined); empty when none.
std::string legacyTitleFor(std::string_view text);

// Whether an entry is filed, and found again, under its folder: an installed
// entry of any source but Steam's shortcuts, whose start folders are often
// shared by several (a folder of scripts, /usr/bin) and are not the game's.
bool filedByFolder(const Game& game);

std::string gameIdentityKey(const Game& game);

// The Steam app an entry stands for ("steam:<app id>", lower-cased); empty
// for every other entry. A library holds one entry per Steam app.
std::string steamAppKey(const Game& game);

// Of two records of one Steam app (manifests in two libraries, entries filed
// by earlier scans), whether a stands over b: the installed one, then the
// larger, then the one with the later time (the caller says which time).
bool steamRecordOutranks(const Game& a, std::int64_t aTime, const Game& b, std::int64_t bTime);

// Whether a is the better of two records of the same game.
bool preferDuplicate(const Game& a, const Game& b);

// Whether a path names an existing file, asked by the caller's means (the
// scan: platform::isFile), so the rule itself touches no file.
using FileTest = std::function<bool(std::string_view path)>;

// The entry that an earlier record and a new find of one game make. A picture
// path of the result that names no file gives way to the earlier record's
// when that one does.
Game mergeExistingGame(const Game& earlier, const Game& found, const FileTest& isFile);

// The same, also telling whether the merged banner path names an existing
// file: the merge has just asked, and the scan asks next.
Game mergeExistingGame(const Game& earlier, const Game& found, const FileTest& isFile, bool& bannerIsFile);

// Whether mergeExistingGame(earlier, found) keeps the earlier record's
// publisher whatever the find's is, so that finding the find's costs nothing.
bool mergeKeepsEarlierPublisher(const Game& earlier, const Game& found);

// The entry that a later find of one scan makes with a title the same scan
// filed before it (a store's game seen again in the installed-program
// records): as mergeExistingGame, except that unless the find comes from a
// source that knows games better, the filed title starts the merge and its
// id, folder, source, store id, program and launch stay, so the game stands under the store that gave it, started as that
// store starts it. (An earlier scan's entry gives way to a find's launch: it
// may be stale; a title of this scan is not.)
Game mergeLaterFind(const Game& filed, const Game& found, const FileTest& isFile, bool& bannerIsFile);

// The play-time fields of an entry that a scan has just filed: earlier is
// the entry it merged with (nullptr: a new title), storeSeconds what the
// find's store keeps now (0: the store gave none). The store's figure starts
// a new entry; later, what the store's figure grew by is set first against
// the seconds the launcher measured and the store has not yet counted, and
// only the rest is added, so nothing is counted twice however often, or
// however late, the store counts it. A store that gives nothing leaves the
// entry's figures as they were.
void takeOverStorePlayTime(Game& entry, const Game* earlier, std::int64_t storeSeconds);

// A developer or publisher name that counts as unknown.
bool studioMissing(std::string_view name);

}  // namespace corvane
