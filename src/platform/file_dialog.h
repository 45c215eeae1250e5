#pragma once
// The desktop's own dialog for choosing a file, where it offers one: the
// page's "Add a game" dialog offers it beside the launcher's folder browser.
#include <optional>
#include <string>

#include "support/error.h"

namespace corvane::platform {

// Linux: a display is announced and zenity or kdialog is on the search path;
// Windows: always (the common file dialog).
bool systemFileDialogAvailable();

// Asks the user to choose a program, starting in the folder when it is one.
// Waits until the dialog closes: the chosen path, or nullopt when the user
// cancelled. Unavailable when the desktop offers no dialog.
Result<std::optional<std::string>> chooseProgramWithSystemDialog(const std::string& startFolder);

}  // namespace corvane::platform
