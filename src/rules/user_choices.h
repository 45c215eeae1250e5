#pragma once
// The user's own choices for an entry (a name, pictures, how it starts): set
// by hand, kept over every later find, and undone on request, when what the
// scans found comes back.
#include <string>

#include "rules/game.h"

namespace corvane {

// Sets one field the user chose (UserProgram sets LaunchTarget and
// Executable alike). The first time the user sets it, what the entry held
// until then is kept as what the scans found, unless the user added the
// entry (nothing was found then).
void setUserChoice(Game& entry, UserField field, const std::string& value);

// Whether the user set this field.
inline bool userChose(const Game& entry, UserField field) { return (entry.UserSet & field) != 0; }

// The merge of a scan's find with an earlier entry the user changed: merged
// holds what the merge made of the two; each field the user set takes back
// the earlier entry's value, and what the find brings for it (or, when it
// brings nothing, what was found before) is kept as what the scans found.
void keepUserChoices(Game& merged, const Game& earlier, const Game& found);

// Undoes every choice: each field gets what the scans found back.
void resetUserChoices(Game& entry);

}  // namespace corvane
