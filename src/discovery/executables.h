#pragma once
// Picking the executable that starts a game out of all those in its folder.
#include <string>
#include <string_view>
#include <vector>

#include "platform/version_info.h"

namespace corvane {

// The best-scoring program within two folders below `folder`, or empty when
// there is none (or the folder does not exist). Candidates are ".exe" files
// and, where the system runs them (platform::isNativeExecutable), native
// programs; names holding an uninstaller, installer, crash-handler, updater,
// redistributable or SDK word never count, and redistributable, support and
// installer folders are not searched (nothing is when `folder` is one). Score:
//   size over 100 MiB 25, else over 20 MiB 15;
//   normalised name (".exe" files without the extension, native programs the
//     whole name) equal to the normalised title 80, else one containing the
//     other (title not empty) 40;
//   product name of the version resource equal to the title (not empty) 70;
//   depth 0 (in the folder itself) 20, depth 1 10.
// Folders are walked in name order, depth first; the first of equal scores wins.
std::string chooseExecutable(std::string_view folder, std::string_view title);

// The same, with the chosen program's version strings (platform::versionStrings
// of the result; empty when there is none), read once: scoring reads a
// program's version resource only where it decides between programs, so the
// form without them reads none for a folder with one program.
std::string chooseExecutable(std::string_view folder, std::string_view title, VersionStrings& chosenStrings);

// The first form, also giving the names of the entries directly inside
// `folder` as its walk listed them (none when the folder was not walked:
// missing, unreadable, empty or itself a folder that is not searched), so
// that a caller with more questions about the folder need not list it again.
std::string chooseExecutable(std::string_view folder, std::string_view title, std::vector<std::string>& folderNames);

}  // namespace corvane
