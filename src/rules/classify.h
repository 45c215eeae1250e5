#pragma once
// Keyword rules that classify a title by its name, publisher and folder or
// source. Every rule looks at one lower-cased text, "name publisher folder",
// in which the folder's forward slashes count as backslashes, so that the
// rules written for Windows folders also read POSIX ones.
#include <string>
#include <string_view>

namespace corvane {

// A game launcher (the store client itself, not a game): its display name
// holds a launcher's name as whole words ("Steam", "EA app", "Origin", not
// "SteamWorld Dig" or "Assassin's Creed Origins"), or its folder lies in a
// launcher's own folder.
bool isLauncherApp(std::string_view name, std::string_view publisher, std::string_view folder);

// Not blocked, not a launcher, and a known older game or a store, studio or
// games-folder keyword in the text.
bool looksLikeGame(std::string_view name, std::string_view publisher, std::string_view folder);

// A desktop application rather than a runtime, driver, SDK, updater or other
// system component.
bool looksLikeExternalApp(std::string_view name, std::string_view publisher, std::string_view folder);

// The store label of a launcher; "Launcher" when none is recognised.
std::string launcherSource(std::string_view name, std::string_view publisher, std::string_view folder);

// The store label of a game or application; "Standalone" for the known older
// games, "Installed" when no store is recognised.
std::string sourceFrom(std::string_view name, std::string_view publisher, std::string_view folder);

// The well-known company behind a title, from its name, publisher and source
// label; the trimmed publisher when no rule fires.
std::string manufacturerFrom(std::string_view name, std::string_view publisher, std::string_view source);

// The file of an installed-program icon value: surrounding quotes and blanks
// gone, and an icon index after an executable's name (",0", ",-101") cut off.
std::string cleanIconPath(std::string_view icon);

// The executable that a command line starts: the quoted first word when it
// names an ".exe", else the text up to the first ".exe"; empty when there is
// none.
std::string executableFromCommand(std::string_view command);

}  // namespace corvane
