/*
 * Lets the user pick a file by running zenity or kdialog as a child process whose standard output
 * goes to a temporary file. The chosen path is read back from that file once the child has ended,
 * and the exit code then tells a choice from a cancel or a failure. Both entry points need an
 * announced display and one of the two programs.
 */
#include <array>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "platform/crypto.h"
#include "platform/env.h"
#include "platform/file_dialog.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "platform/process.h"
#include "platform/system.h"
#include "support/text.h"

namespace corvane::platform {
namespace {

constexpr const char* kTitle = "Choose the program";

bool displayAnnounced() { return !getEnv("DISPLAY").empty() || !getEnv("WAYLAND_DISPLAY").empty(); }

// zenity first (GNOME and most others), then kdialog (KDE).
std::pair<std::string, bool> dialogProgram() {
    if (std::string zenity = findOnPath("zenity"); !zenity.empty()) return {zenity, true};
    return {findOnPath("kdialog"), false};
}

}  // namespace

bool systemFileDialogAvailable() { return displayAnnounced() && !dialogProgram().first.empty(); }

Result<std::optional<std::string>> chooseProgramWithSystemDialog(const std::string& startFolder) {
    const auto [program, zenity] = dialogProgram();
    if (!displayAnnounced() || program.empty())
        return fail(ErrorKind::Unavailable, "This desktop offers no file dialog.");
    const std::string start = isDir(startFolder) ? startFolder : getEnv("HOME");
    ProcessSpec dialog{.program = program};
    // The closing slash makes zenity open the folder itself instead of preselecting it in its
    // parent: /home/u becomes --filename=/home/u/.
    if (zenity) dialog.args = {"--file-selection", std::string("--title=") + kTitle, "--filename=" + start + "/"};
    else dialog.args = {"--getopenfilename", start, "--title", kTitle};
    // Random bytes in the name keep the output files of dialogs open at the same time apart.
    std::array<std::uint8_t, 8> random{};
    if (auto made = secureRandomBytes(random); !made) return std::unexpected(made.error());
    dialog.stdoutPath = joinNative(tempFolder(), "corvane-choice-" + hexLower(random));
    auto child = spawnChild(dialog);
    if (!child) return std::unexpected(child.error());
    // The user may take their time; an hour is past any choice.
    const std::optional<int> code = child->waitFor(std::chrono::hours(1));
    if (!code) child->kill();
    // Read and removed before the exit code is judged, so that a cancel, a failure or a timeout
    // also gets its file cleaned up. Trimming takes off the line feed the dialog prints after the
    // path.
    const std::string chosen(trimSpace(readFile(dialog.stdoutPath).value_or("")));
    std::error_code ec;
    std::filesystem::remove(fsPath(dialog.stdoutPath), ec);
    if (!code) return fail("The file dialog did not close.");
    if (*code == 1) return std::optional<std::string>();  // cancelled
    if (*code != 0 || chosen.empty()) return fail("The file dialog failed.");
    return std::optional<std::string>(chosen);
}

}  // namespace corvane::platform
