#pragma once
// The library entry record lives with the rules that judge it.
#include "rules/game.h"
