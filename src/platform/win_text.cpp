/*
 * Converts text between UTF-8 and UTF-16 and builds on that to return error descriptions and paths
 * of Windows programs as UTF-8. Both conversions call the system twice, first for the length and
 * then for the text.
 */
#include <windows.h>

#include <string>

#include "platform/win_text.h"

namespace corvane::platform::detail {

std::wstring widen(std::string_view utf8) {
    // The system call rejects a length of 0, so empty text is answered here.
    if (utf8.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string systemErrorText(unsigned long code) {
    wchar_t* text = nullptr;
    // The system allocates the buffer, which LocalFree returns below. Inserts are ignored because
    // no arguments are passed for placeholders such as %1.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message(text ? text : L"", n);
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    if (message.empty()) return "error " + std::to_string(code);
    return narrow(message);
}

namespace {

std::string inFolder(UINT (*folderOf)(LPWSTR, UINT), std::string_view file) {
    std::wstring dir(MAX_PATH, L'\0');
    UINT n = folderOf(dir.data(), static_cast<UINT>(dir.size()));
    // On success n leaves out the closing zero and is below the buffer size; a buffer too small
    // gives the size needed instead, and 0 means failure. Both failures return the bare file name.
    if (n == 0 || n >= dir.size()) return std::string(file);
    dir.resize(n);
    return narrow(dir) + "\\" + std::string(file);
}

}  // namespace

std::string systemProgram(std::string_view file) { return inFolder(GetSystemDirectoryW, file); }
std::string windowsProgram(std::string_view file) { return inFolder(GetWindowsDirectoryW, file); }

}  // namespace corvane::platform::detail
