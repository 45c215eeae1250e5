#pragma once
// Developer and publisher names that another party knows for stored entries,
// filled in by stable game id where the entries lack them.
#include <string>
#include <unordered_map>
#include <vector>

#include "library/game.h"

namespace corvane {

// Names ready to store (already in canonical form); an empty name fills nothing.
struct KnownNames {
    std::string Developer;
    std::string Publisher;
};
using NameFills = std::unordered_map<std::string, KnownNames>;  // by CorvaneGameID

// Fills the entries in place: a developer only where it counts as missing, a
// publisher only where it is blank; a known name is never overwritten.
// Whether anything changed.
bool fillMissingNames(std::vector<Game>& games, const NameFills& fills);

// The same on library.json as stored, in one load-change-save through the
// library store. Gives every stored entry afterwards, hidden ones included.
std::vector<Game> fillMissingNamesInLibrary(const NameFills& fills);

}  // namespace corvane
