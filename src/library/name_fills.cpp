/*
 * Looks each entry up by its stable id and copies over the names it lacks. The library form runs
 * the same pass inside updateGameCache, so it works on the list the store hands it.
 */
#include "library/name_fills.h"

#include "discovery/identity.h"
#include "library/library_store.h"
#include "support/text.h"

namespace corvane {

bool fillMissingNames(std::vector<Game>& games, const NameFills& fills) {
    bool changed = false;
    for (Game& g : games) {
        auto it = fills.find(g.CorvaneGameID.empty() ? ensureCorvaneGameID(g) : g.CorvaneGameID);
        if (it == fills.end()) continue;
        const KnownNames& names = it->second;
        // Developer and publisher are judged apart, so an entry may take either, both or neither.
        // An empty known name is skipped before it can set changed.
        if (!names.Developer.empty() && studioMissing(g.Developer)) {
            g.Developer = names.Developer;
            changed = true;
        }
        if (!names.Publisher.empty() && trimSpace(g.Publisher).empty()) {
            g.Publisher = names.Publisher;
            changed = true;
        }
    }
    return changed;
}

std::vector<Game> fillMissingNamesInLibrary(const NameFills& fills) {
    return updateGameCache([&](std::vector<Game>& games) { return fillMissingNames(games, fills); });
}

}  // namespace corvane
