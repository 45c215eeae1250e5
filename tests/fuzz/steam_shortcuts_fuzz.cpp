// Steam's binary shortcuts.vdf as found on disk: written by Steam, by tools
// that add shortcuts, or cut off and damaged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "discovery/steam_shortcuts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto shortcuts = corvane::readSteamShortcuts(bytes);
    // Every text is a NUL-terminated piece of the input, so no entry can be
    // longer than the input, and every kept entry has a name and a program.
    if (shortcuts.size() > size / 8 + 1) __builtin_trap();
    for (const auto& s : shortcuts) {
        if (s.AppName.size() > size || s.Exe.size() > size || s.LaunchOptions.size() > size) __builtin_trap();
        if (s.AppName.find('\0') != std::string::npos || s.Exe.find('\0') != std::string::npos) __builtin_trap();
        if (corvane::unquoteShortcutPath(s.Exe).empty()) __builtin_trap();
        if ((corvane::shortcutAppID(s) == 0) || (corvane::shortcutGameID(s) & 0xffffffffu) != 0x02000000u)
            __builtin_trap();
        (void)corvane::shortcutCommand(s);
    }
    // A cut-off file gives a prefix of the whole file's entries.
    if (size > 0) {
        const auto shorter = corvane::readSteamShortcuts(bytes.substr(0, size - 1));
        if (shorter.size() > shortcuts.size()) __builtin_trap();
        for (std::size_t i = 0; i < shorter.size(); ++i)
            if (!(shorter[i] == shortcuts[i])) __builtin_trap();
    }
    return 0;
}
