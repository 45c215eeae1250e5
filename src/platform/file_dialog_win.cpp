/*
 * Shows the common Windows file dialog, limited to program files, and waits for it to close. The
 * answer comes back in a buffer owned by the function, and a second call tells a cancel from a
 * failure.
 */
#include <windows.h>
#include <commdlg.h>

#include <vector>

#include "platform/file_dialog.h"
#include "platform/fs.h"
#include "platform/win_text.h"

namespace corvane::platform {

bool systemFileDialogAvailable() { return true; }

Result<std::optional<std::string>> chooseProgramWithSystemDialog(const std::string& startFolder) {
    // Room for the longest path Windows accepts; the leading NUL means no file name is filled in
    // at the start.
    std::vector<wchar_t> file(32768, L'\0');
    const std::wstring folder = isDir(startFolder) ? detail::widen(startFolder) : std::wstring();
    // Pairs of description and pattern, each ended by a NUL, the list by two.
    static const wchar_t kFilter[] = L"Programs (*.exe;*.bat;*.cmd;*.com)\0*.exe;*.bat;*.cmd;*.com\0";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFilter = kFilter;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    ofn.lpstrTitle = L"Choose the program";
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY | OFN_DONTADDTORECENT;
    if (GetOpenFileNameW(&ofn)) return std::optional<std::string>(detail::narrow(file.data()));
    // GetOpenFileNameW returns false for a cancel as well as for an error; only an error leaves a
    // nonzero code here.
    if (CommDlgExtendedError() == 0) return std::optional<std::string>();  // cancelled
    return fail("The file dialog failed.");
}

}  // namespace corvane::platform
