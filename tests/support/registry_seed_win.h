#pragma once
// Windows build only: registry values seeded for the length of a test, in the
// real (Wine) registry, and undone afterwards.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crypto.h"
#include "support/text.h"

namespace corvane::test {

inline std::wstring wide(std::string_view utf8) {
    std::wstring out(utf8.size(), L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(),
                                      static_cast<int>(out.size()));
    out.resize(n > 0 ? n : 0);
    return out;
}

// Hex digits that make seeded names unique to one run.
inline std::string uniqueSuffix() {
    std::array<std::uint8_t, 6> bytes{};
    (void)platform::secureRandomBytes(bytes);
    return hexLower(bytes);
}

// Values written into one registry key for the length of a test. A key that
// the seed created is removed again; in a key that existed, every value it
// set gets its earlier content back, so a developer's own Steam key survives.
class RegistrySeed {
public:
    RegistrySeed(HKEY root, REGSAM view, std::string_view key) : root_(root), view_(view), path_(wide(key)) {
        DWORD disposition = 0;
        EXPECT_EQ(RegCreateKeyExW(root, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key_,
                                  &disposition),
                  ERROR_SUCCESS);
        created_ = disposition == REG_CREATED_NEW_KEY;
    }
    ~RegistrySeed() {
        if (!key_) return;
        for (const auto& [name, old] : earlier_) {
            if (old)
                RegSetValueExW(key_, name.c_str(), 0, old->type, old->data.data(), static_cast<DWORD>(old->data.size()));
            else
                RegDeleteValueW(key_, name.c_str());
        }
        RegCloseKey(key_);
        if (created_) RegDeleteKeyExW(root_, path_.c_str(), view_, 0);
    }
    RegistrySeed(const RegistrySeed&) = delete;
    RegistrySeed& operator=(const RegistrySeed&) = delete;

    void set(std::string_view name, DWORD type, const void* data, DWORD bytes) {
        const std::wstring n = wide(name);
        remember(n);
        EXPECT_EQ(RegSetValueExW(key_, n.c_str(), 0, type, static_cast<const BYTE*>(data), bytes), ERROR_SUCCESS);
    }
    void text(std::string_view name, std::string_view value, DWORD type = REG_SZ) {
        const std::wstring w = wide(value);
        set(name, type, w.c_str(), static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)));
    }
    void number(std::string_view name, DWORD value) { set(name, REG_DWORD, &value, sizeof value); }

private:
    struct Value {
        DWORD type = 0;
        std::vector<BYTE> data;
    };
    void remember(const std::wstring& name) {
        if (std::any_of(earlier_.begin(), earlier_.end(), [&](const auto& e) { return e.first == name; })) return;
        Value v;
        DWORD bytes = 0;
        if (RegQueryValueExW(key_, name.c_str(), nullptr, &v.type, nullptr, &bytes) != ERROR_SUCCESS) {
            earlier_.push_back({name, std::nullopt});
            return;
        }
        v.data.resize(bytes);
        RegQueryValueExW(key_, name.c_str(), nullptr, &v.type, v.data.data(), &bytes);
        earlier_.push_back({name, v});
    }
    HKEY root_;
    REGSAM view_;
    std::wstring path_;
    HKEY key_ = nullptr;
    bool created_ = false;
    std::vector<std::pair<std::wstring, std::optional<Value>>> earlier_;
};

inline const std::string kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

}  // namespace corvane::test
