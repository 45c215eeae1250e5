#pragma once
// Windows paths of a Wine prefix (what its registry and the programs in it
// write) as paths of this system. Wine maps drive letters through the
// prefix's dosdevices links and finds file names without regard to case; so
// does this map, through the prefix's files and nothing else (never the
// launcher's own environment).
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "discovery/folder_listings.h"

namespace corvane {

// The text with every %NAME% of Windows's usual set replaced by the value it
// has inside the prefix (names compared without regard to case):
// ProgramFiles, ProgramW6432 (C:\Program Files), ProgramFiles(x86)
// (C:\Program Files (x86)), CommonProgramFiles[(x86)], CommonProgramW6432,
// ProgramData and ALLUSERSPROFILE (C:\ProgramData), SystemDrive, HOMEDRIVE
// (C:), SystemRoot and windir (C:\windows), PUBLIC (C:\users\Public), and
// the user's: USERNAME, USERPROFILE (C:\users\<user>), HOMEPATH, APPDATA
// (...\AppData\Roaming), LOCALAPPDATA (...\AppData\Local), TEMP and TMP
// (...\AppData\Local\Temp). <user> is the first folder in name order of
// drive_c/users other than Public; without one the user's names are unknown.
// Unknown names stay as written.
std::string expandPrefixVariables(std::string_view prefix, std::string_view text);

// The path of this system for an absolute Windows path in the prefix
// (trimmed of blanks and quotes, variables expanded as above, a leading
// "\\?\" ignored, either separator): C: is <prefix>/drive_c; another drive
// letter is the target of the prefix's dosdevices/<letter>: link when it
// exists; Z: is / when it has no link. Each element is taken as written when
// it exists, else as the first entry of its folder that differs only in case;
// elements past the first one that is missing stay as written, so the result
// need not exist. "." and ".." are resolved lexically, never above the drive.
// Empty when the text is not such a path: relative, a network path, an
// unknown variable left, or a drive with no folder here.
std::string windowsPathInPrefix(std::string_view prefix, std::string_view windowsPath);

// expandPrefixVariables and windowsPathInPrefix for many texts of one prefix,
// with the same results: the prefix's user and drive folders are read once,
// and a folder that several paths look into is listed once (from its second
// lookup on) instead of being asked for each name, so that the thousands of
// records of a prefix, which point into a few folders, cost a few listings.
// What it has read is kept for its own life: one per prefix and scan, used by
// one thread.
class PrefixPaths {
public:
    explicit PrefixPaths(std::string prefix);

    std::string expand(std::string_view text);
    std::string local(std::string_view windowsPath);

    // platform::isDir and platform::isFile of a path of this system, from
    // the listings already read where they tell.
    bool isDir(const std::string& path) { return listings_.isDir(path); }
    bool isFile(const std::string& path) { return listings_.isFile(path); }

private:
    const std::string& user();
    std::string expandVariables(std::string_view text, bool& unknown);
    const std::string& driveFolder(char letter);

    std::string prefix_;
    std::optional<std::string> user_;
    std::map<char, std::string> drives_;
    FolderListings listings_;
};

}  // namespace corvane
