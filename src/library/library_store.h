#pragma once
// library.json: the whole library between runs, and the stable library ids.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/game.h"
#include "platform/fs.h"
#include "support/json_text.h"

namespace corvane {

// "CL-Game-ID" and 15 digits from SHA-256 of the entry's source and store id
// or normalised title; an id once given is kept.
std::string ensureCorvaneGameID(const Game& game);

Json toJson(const Game& game);

// Lenient: keys matched without regard to case, unknown keys ignored, a wrong-
// typed field left empty; anything but a JSON array gives an empty library.
// Elements that are not objects are dropped.
std::vector<Game> decodeGameCache(std::string_view text);

// The array, two-space indent, no trailing line feed, markup characters escaped.
std::string encodeGameCache(const std::vector<Game>& games);

// The stored library with its load repairs (library id, installed flag from the
// folder, owned for games); hidden entries included.
std::vector<Game> loadGameCacheRaw();

// The stored library as a scan starts from it: loadGameCacheRaw's entries,
// and the stamp of the file when saving exactly these entries in this order
// would write the file's own bytes again: the file is the one the last save
// of this process wrote or found, unchanged since, and loading repaired
// nothing. Nullopt otherwise, and whenever that cannot be told.
struct LoadedGameCache {
    std::vector<Game> games;
    std::optional<platform::FileStamp> unchangedStamp;
};
LoadedGameCache loadGameCacheForScan();

// The stored library filtered for visibility with the current settings.
std::vector<Game> loadGameCache();

// Replaces library.json with the sequence, atomically. Every writer goes
// through here, one at a time; a save that would write the bytes already on
// disk is skipped. Gives the stamp of the file that then holds exactly this
// sequence, nullopt when it could not be written.
std::optional<platform::FileStamp> saveGameCache(const std::vector<Game>& games);
// The same for entries held elsewhere, without copying them.
std::optional<platform::FileStamp> saveGameCache(const std::vector<const Game*>& games);

// A load-change-save of the stored library (hidden entries included) under
// the lock every save takes, so no other writer of this process lands between
// the load and the save. The change returns whether it changed anything;
// only then is the file written. Gives the entries as changed.
std::vector<Game> updateGameCache(const std::function<bool(std::vector<Game>&)>& change);

// Whether library.json is still the file of that stamp: written by nobody
// since.
bool gameCacheIsStill(const platform::FileStamp& stamp);

}  // namespace corvane
