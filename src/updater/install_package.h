#pragma once
// Puts the files of an update package in place over an installation folder,
// all or nothing.
#include <string>

#include "support/error.h"

namespace corvane::updater {

// Every entry name is checked before anything is written; one unsafe name
// (or, on Linux, a symbolic-link entry) fails the whole package with
// "unsafe archive" and leaves the folder as it was. Files are unpacked beside
// their destinations as "<name>.update-temp" first, then put in place, the
// replaced ones kept as "<name>.update-old" until every file stands; a failure
// on the way puts the old files back and removes what was added (new files,
// temporary files, folders this call made). Unpacked files whose archive mode
// or content marks them as programs get the execute bit where files have one.
Result<> installPackage(const std::string& package, const std::string& target);

}  // namespace corvane::updater
