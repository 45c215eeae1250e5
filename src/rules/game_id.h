#pragma once
// The stable library id that every entry keeps for life.
#include <string>

#include "rules/game.h"

namespace corvane {

// "CL-Game-ID" and 15 digits from SHA-256 of the entry's source and store id
// or normalised title; an id once given is kept.
std::string ensureCorvaneGameID(const Game& game);

// The id made from any key (an entry the user added: its own random ID).
std::string corvaneGameIDOf(std::string_view key);

}  // namespace corvane
