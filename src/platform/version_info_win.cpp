/*
 * Reads the product and company names through the Win32 version calls: the whole resource is
 * copied into a buffer, a language and code page are chosen, and each name is looked up under
 * them. VerQueryValueW returns pointers into that buffer, so it has to outlive the lookups.
 */
#include <windows.h>

#include <cwchar>
#include <vector>

#include "platform/fs.h"
#include "platform/version_info.h"
#include "platform/win_text.h"
#include "support/text.h"

namespace corvane::platform {

VersionStrings versionStrings(std::string_view path) {
    if (path.empty() || !isFile(path)) return {};
    const std::wstring wpath = detail::widen(path);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(wpath.c_str(), &ignored);
    if (size == 0) return {};
    std::vector<char> info(size);
    if (!GetFileVersionInfoW(wpath.c_str(), 0, size, info.data())) return {};

    WORD language = 0x0409, codePage = 0x04B0;
    void* value = nullptr;
    UINT length = 0;
    // One translation is two WORDs, hence at least 4 bytes; only the first is used, and without
    // one the defaults above stay.
    if (VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", &value, &length) && value && length >= 4) {
        language = static_cast<const WORD*>(value)[0];
        codePage = static_cast<const WORD*>(value)[1];
    }
    auto read = [&](const wchar_t* name) -> std::string {
        wchar_t sub[64];
        // With the defaults this gives "\StringFileInfo\040904b0\ProductName", 36 characters, well
        // within the 64.
        std::swprintf(sub, 64, L"\\StringFileInfo\\%04x%04x\\%ls", language, codePage, name);
        void* text = nullptr;
        UINT chars = 0;
        if (!VerQueryValueW(info.data(), sub, &text, &chars) || !text || chars == 0) return {};
        // The stored length is not trusted past the end of the buffer.
        const auto* begin = static_cast<const wchar_t*>(text);
        const auto* end = reinterpret_cast<const wchar_t*>(info.data() + info.size());
        if (begin >= end) return {};
        // The limit keeps wcsnlen inside the buffer, and wcsnlen drops the closing zero that the
        // stored length may count.
        const std::size_t limit = std::min<std::size_t>(chars, static_cast<std::size_t>(end - begin));
        return std::string(trimSpace(detail::narrow(std::wstring_view(begin, wcsnlen(begin, limit)))));
    };
    return {read(L"ProductName"), read(L"CompanyName")};
}

}  // namespace corvane::platform
