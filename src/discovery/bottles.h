#pragma once
// Programs that the user added to Bottles' bottles (each bottle a Wine
// prefix with its bottle.yml), in the native and the Flatpak installation.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/launcher_find.h"
#include "platform/paths.h"

namespace corvane {

// One entry of a bottle's External_Programs, its texts as written ("path" and
// "folder" a Windows path or a host path).
struct BottleProgram {
    std::string Id;      // "id", else the entry's key
    std::string Name;    // trimmed
    std::string Path;    // the program's executable
    std::string Folder;  // its folder; may be empty
};

struct BottleConfig {
    std::string Name;  // trimmed, never empty
    std::vector<BottleProgram> Programs;
};

// A bottle.yml's text: a YAML map with a non-empty scalar "Name" and, when
// present and not null, an "External_Programs" map of maps. Entries the user
// hid ("removed": true) and entries without a name are left out. Nothing
// when the text is not such a document, cut short where YAML notices it, or
// when a field read here has another form (a map where a text belongs, a
// scalar where a map belongs, "removed" not a truth value). Never throws.
std::optional<BottleConfig> readBottleConfig(std::string_view yamlText);

// One candidate per program of every readable bottle below the bottles
// folders: <data>/bottles/bottles, the folder that <data>/bottles/data.yml
// names as custom_bottles_path, then the same two for the Flatpak
// (<home>/.var/app/com.usebottles.bottles/data/bottles); each bottle folder
// (a sub-folder holding bottle.yml, name order) read once. The program's
// paths are mapped into the bottle (windowsPathInPrefix) when they are
// Windows paths; InstallLocation is its folder (else the executable's
// folder) and must exist; Executable is the mapped path when it is a file.
// ID "bottles:<bottle>/<program>", Source "Bottles", launched through
// bottles-cli run -b "<bottle>" -p "<program>" (through flatpak run for a
// Flatpak bottle); double quotes are dropped from the names there.
// winePrefixes: every bottle folder read. message hears one line per
// bottles folder that has bottles.
LauncherFind discoverBottles(const platform::UserFolders& folders, const LauncherMessage& message);

}  // namespace corvane
