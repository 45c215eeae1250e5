/*
 * Keeps the user's values in the entry itself and the scans' values in Found, with UserSet telling
 * which fields are the user's. Setting, merging and resetting all walk one table that ties each
 * bit to its field in both structs.
 */
#include "rules/user_choices.h"

#include <array>

namespace corvane {
namespace {

struct Slot {
    UserField bit;
    std::string Game::*field;
    std::string FoundFields::*found;
};

// UserProgram has two rows, so a loop over the table must not stop at the first match.
constexpr auto kSlots = std::to_array<Slot>({
    {UserName, &Game::Name, &FoundFields::Name},
    {UserBanner, &Game::BannerPath, &FoundFields::BannerPath},
    {UserLogo, &Game::LogoPath, &FoundFields::LogoPath},
    {UserProgram, &Game::LaunchTarget, &FoundFields::LaunchTarget},
    {UserProgram, &Game::Executable, &FoundFields::Executable},
    {UserArgs, &Game::LaunchArgs, &FoundFields::LaunchArgs},
    {UserStartIn, &Game::WorkDir, &FoundFields::WorkDir},
});

bool added(const Game& g) { return g.Source == kAddedSource; }

}  // namespace

void setUserChoice(Game& entry, UserField field, const std::string& value) {
    // Read before the bit is set below: on a second choice the field already holds the user's
    // value, which must not be stored as found.
    const bool first = !userChose(entry, field);
    for (const Slot& s : kSlots) {
        if (s.bit != field) continue;
        if (first && !added(entry) && !(entry.*s.field).empty()) entry.Found.ensure().*s.found = entry.*s.field;
        entry.*s.field = value;
    }
    entry.UserSet |= field;
}

void keepUserChoices(Game& merged, const Game& earlier, const Game& found) {
    merged.UserSet = earlier.UserSet;
    merged.Found = earlier.Found;
    if (earlier.UserSet == 0) return;
    for (const Slot& s : kSlots) {
        if (!userChose(earlier, s.bit)) continue;
        // An empty find leaves the value copied from earlier.Found in place.
        if (!(found.*s.field).empty()) merged.Found.ensure().*s.found = found.*s.field;
        merged.*s.field = earlier.*s.field;
    }
}

void resetUserChoices(Game& entry) {
    for (const Slot& s : kSlots)
        if (userChose(entry, s.bit)) entry.*s.field = entry.Found ? (*entry.Found).*s.found : std::string();
    entry.UserSet = 0;
    entry.Found.reset();
}

}  // namespace corvane
