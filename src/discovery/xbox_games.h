#pragma once
// Games installed through the Xbox app / Microsoft Store: the folders each
// drive's .GamingRoot names (XboxGames when a drive has none), and in each
// game folder the package's appxmanifest.xml.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/store_system.h"

namespace corvane {

// The folders a .GamingRoot names, relative to its drive's root, as UTF-8
// with "\" between elements as written. The file is the signature "RGBX",
// a 32-bit version, a 32-bit count of folders, then each folder as
// NUL-terminated UTF-16LE text (all numbers little-endian). Nothing when the
// bytes are no such file: another signature, a count past the end, a name
// without its NUL, or a file larger than 1 MiB.
std::optional<std::vector<std::string>> readGamingRoot(std::string_view bytes);

// What a package's appxmanifest.xml says of it. DisplayName is empty when
// the manifest names it through a resource ("ms-resource:..."); AppId and
// Executable are those of the first Application that has both, empty when
// none has (a DLC's or a framework's package).
struct AppxManifest {
    std::string Name;       // Identity Name
    std::string Publisher;  // Identity Publisher
    std::string DisplayName;
    std::string AppId;
    std::string Executable;  // relative to the manifest's folder, as written
};

// Nothing when the bytes are not XML (UTF-8, or UTF-16 with its byte-order
// mark or its declaration), have no Package with an Identity Name and
// Publisher, or hold text that is not well-formed UTF-8 (a manifest saved in
// another encoding than it declares).
std::optional<AppxManifest> readAppxManifest(std::string_view bytes);

// The 13-character publisher id Windows gives a package's publisher:
// SHA-256 of the publisher's UTF-16LE text, its first 8 bytes as 65 bits
// (the 64 and a zero bit) in Crockford's base32, lower case. Empty when the
// publisher is not well-formed UTF-8.
std::string packagePublisherId(std::string_view publisher);

// "<name>_<publisher id>"; empty when either part is.
std::string packageFamilyName(std::string_view name, std::string_view publisher);

// The family name of an installed package's folder named by its full name
// ("<name>_<version>_<architecture>_<resource id>_<publisher id>", as
// WindowsApps names them); empty for a folder of any other name.
std::string familyNameFromPackageFolder(std::string_view folderName);

// "shell:AppsFolder\<family name>!<application id>".
std::string xboxLaunchAddress(std::string_view familyName, std::string_view appId);

// The folders of this system's games on each drive root of the system: those
// of its .GamingRoot (none when it is damaged), else its XboxGames folder.
std::vector<std::string> xboxGameFolders(const StoreSystem& system);

// One candidate per game folder (each folder directly inside a folder of
// xboxGameFolders) holding appxmanifest.xml or Content\appxmanifest.xml with
// an Application: "xbox:<family name>", named by its display name (else its
// folder), the manifest's program when it exists, started through the shell
// (where the system lets no client start games, by its program). A game
// folder whose manifest cannot be read (no permission to list the folder or
// to read the file, or a damaged manifest) is still a game: named by its
// folder, "xbox:<family name>" when the folder is named by the package's
// full name, else "xbox:<folder name>", its program left to the scan. A
// readable folder without a manifest, and a package without an
// Application, give none.
std::vector<Game> discoverXboxGames(const StoreSystem& system, const LauncherMessage& message);

}  // namespace corvane
