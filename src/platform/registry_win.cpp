/*
 * Reads sub-key names, strings and 32-bit numbers from the registry, opening the key anew for each
 * call. Every reader passes its own OpenedKey to openForReading and returns its empty result when
 * that fails. The two value readers query twice, first for type and size, then for the data.
 */
#include <windows.h>

#include "platform/registry.h"
#include "platform/win_text.h"

namespace corvane::platform {
namespace {

using detail::narrow;
using detail::widen;

// Closes the key on every way out of a reader.
struct OpenedKey {
    HKEY Handle = nullptr;
    OpenedKey() = default;
    // Not copyable, since two owners would close the same handle twice.
    OpenedKey(const OpenedKey&) = delete;
    OpenedKey& operator=(const OpenedKey&) = delete;
    ~OpenedKey() {
        if (Handle) RegCloseKey(Handle);
    }
};

bool openForReading(RegRoot root, std::string_view key, RegView view, OpenedKey& opened) {
    REGSAM access = KEY_READ;  // 0x20019
    if (view == RegView::View64) access |= KEY_WOW64_64KEY;  // 0x100
    if (view == RegView::View32) access |= KEY_WOW64_32KEY;  // 0x200
    HKEY base = root == RegRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    return RegOpenKeyExW(base, widen(key).c_str(), 0, access, &opened.Handle) == ERROR_SUCCESS;
}

}  // namespace

std::vector<std::string> regSubkeys(RegRoot root, std::string_view key, RegView view) {
    std::vector<std::string> names;
    OpenedKey opened;
    if (!openForReading(root, key, view, opened)) return names;
    for (DWORD index = 0;; ++index) {
        wchar_t name[512];
        // Goes in as the capacity with the NUL and comes back as the length without it, so it must
        // be set again for each name.
        DWORD length = 512;
        if (RegEnumKeyExW(opened.Handle, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.push_back(narrow(std::wstring_view(name, length)));
    }
    return names;
}

std::string regString(RegRoot root, std::string_view key, std::string_view name, RegView view) {
    OpenedKey opened;
    if (!openForReading(root, key, view, opened)) return {};
    const std::wstring wname = widen(name);
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(opened.Handle, wname.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || size == 0 ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return {};
    // Two spare zero bytes: a stored string need not end with a NUL (and its
    // size need not be even).
    std::wstring buffer((std::size_t{size} + 3) / 2, L'\0');
    // Counted in bytes, while the buffer counts two-byte characters. For a size of 5 the buffer
    // has 4 characters, or 8 bytes, and 7 are offered, so the call cannot write past its end.
    DWORD bytes = size + 2;
    if (RegQueryValueExW(opened.Handle, wname.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()),
                         &bytes) != ERROR_SUCCESS)
        return {};
    // Drops an odd last byte. The view below then ends at the first NUL, so a terminator stored
    // with the value does not reach the result.
    buffer.resize(size / 2);
    return narrow(std::wstring_view(buffer.c_str()));
}

std::optional<std::uint32_t> regDword(RegRoot root, std::string_view key, std::string_view name, RegView view) {
    OpenedKey opened;
    if (!openForReading(root, key, view, opened)) return std::nullopt;
    const std::wstring wname = widen(name);
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(opened.Handle, wname.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof(DWORD))
        return std::nullopt;
    DWORD value = 0;
    DWORD bytes = sizeof value;
    // A value that has grown past four bytes since the first query fails here and gives nullopt.
    if (RegQueryValueExW(opened.Handle, wname.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &bytes) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

}  // namespace corvane::platform
