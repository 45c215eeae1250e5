#pragma once
// What one launcher's files give a scan: its installed titles, and the Wine
// prefixes its configuration names (so the prefixes' own records are read as
// well, and the titles found there are known to be the launcher's).
#include <functional>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "rules/game.h"

namespace corvane {

using LauncherMessage = std::function<void(const std::string&)>;

struct LauncherFind {
    std::vector<Game> games;
    std::vector<std::string> winePrefixes;
};

}  // namespace corvane
