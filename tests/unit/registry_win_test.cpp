// Windows build only: the registry readers against keys this test writes into
// the real (Wine) registry, in both views and under the current user.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>

#include "platform/crypto.h"
#include "platform/registry.h"
#include "support/text.h"

namespace corvane {
namespace {

using platform::RegRoot;
using platform::RegView;

// Values are written with the plain Windows calls and read back through the platform's registry
// readers, so the two sides check each other. SeededKey makes the key, remembers each root and
// view it wrote to, and removes the key there when the test ends. One test covers the separate
// 64-bit and 32-bit views, the other how value types and odd lengths are read. Key and value names
// are widened one character at a time, so they must be ASCII; texts beyond that are passed as wide
// literals.
std::wstring wide(std::string_view ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// A key of its own per run, removed again from every view it was written to.
class SeededKey {
public:
    // Six random bytes give twelve hex digits for the name. Nothing is created in the registry
    // until set() runs.
    SeededKey() {
        std::array<std::uint8_t, 6> bytes{};
        (void)platform::secureRandomBytes(bytes);
        path_ = "Software\\CorvaneTest-" + hexLower(bytes);
    }
    // A pair stands in the list once for each write, so later rounds may find the key already
    // gone; the result of deleting is therefore not checked.
    ~SeededKey() {
        for (auto [root, view] : written_) deleteTree(root, view);
    }
    const std::string& path() const { return path_; }

    // ASSERT_EQ needs a function that returns void, and it leaves this function only, not the
    // calling test. The pair is recorded after the key was created, so a failed creation leaves
    // nothing to remove.
    void set(HKEY root, REGSAM view, std::string_view sub, std::string_view name, DWORD type, const void* data,
             DWORD bytes) {
        std::wstring key = wide(path_);
        if (!sub.empty()) key += L"\\" + wide(sub);
        HKEY h = nullptr;
        ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &h, nullptr),
                  ERROR_SUCCESS);
        // An empty name with null data creates the key alone, which is how the subkeys are made.
        if (!name.empty() || data) {
            EXPECT_EQ(RegSetValueExW(h, wide(name).c_str(), 0, type, static_cast<const BYTE*>(data), bytes),
                      ERROR_SUCCESS);
        }
        RegCloseKey(h);
        written_.push_back({root, view});
    }
    // The size counts the terminator, so the text must be followed by one, as a literal is. "Star
    // Voyage" has 11 characters and is stored as 12 * 2 = 24 bytes.
    void setText(HKEY root, REGSAM view, std::string_view name, std::wstring_view text, DWORD type = REG_SZ) {
        set(root, view, "", name, type, text.data(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }

private:
    // RegDeleteTreeW takes no view, so the parent is opened in the wanted view first and the tree
    // is deleted through that handle.
    void deleteTree(HKEY root, REGSAM view) {
        HKEY h = nullptr;
        if (RegOpenKeyExW(root, L"Software", 0, KEY_ALL_ACCESS | view, &h) != ERROR_SUCCESS) return;
        // Cutting off the parent's name leaves the test's own key, relative to the handle, so the
        // rest of Software is not touched.
        const std::wstring name = wide(path_.substr(std::string("Software\\").size()));
        RegDeleteTreeW(h, name.c_str());
        RegCloseKey(h);
    }
    std::string path_;
    std::vector<std::pair<HKEY, REGSAM>> written_;
};

TEST(Registry, ViewsReadTheirOwnHalfOfTheMachineKeys) {
    SeededKey key;
    key.setText(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, "InstallLocation", L"C:\\Games\\Sixty-Four");
    key.setText(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, "InstallLocation", L"C:\\Games\\Thirty-Two");
    // The names are written out of order and only in the 32-bit view. They are expected back
    // sorted without regard to case; by byte value "Beta" would come before "alpha".
    for (const char* sub : {"Beta", "alpha", "Gamma"}) key.set(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, sub, "", 0, nullptr, 0);

    EXPECT_EQ(platform::regString(RegRoot::LocalMachine, key.path(), "InstallLocation", RegView::View64),
              "C:\\Games\\Sixty-Four");
    EXPECT_EQ(platform::regString(RegRoot::LocalMachine, key.path(), "InstallLocation", RegView::View32),
              "C:\\Games\\Thirty-Two");
    // A 64-bit program's default view is the 64-bit one.
    EXPECT_EQ(platform::regString(RegRoot::LocalMachine, key.path(), "InstallLocation", RegView::Default),
              "C:\\Games\\Sixty-Four");
    EXPECT_EQ(platform::regString(RegRoot::CurrentUser, key.path(), "InstallLocation", RegView::Default), "");

    EXPECT_EQ(platform::regSubkeys(RegRoot::LocalMachine, key.path(), RegView::View32),
              (std::vector<std::string>{"alpha", "Beta", "Gamma"}));
    // An existing key without subkeys and, below, a missing key both give an empty list, so a
    // caller cannot tell them apart.
    EXPECT_TRUE(platform::regSubkeys(RegRoot::LocalMachine, key.path(), RegView::View64).empty());
    EXPECT_TRUE(platform::regSubkeys(RegRoot::LocalMachine, key.path() + "\\Missing", RegView::View32).empty());
}

TEST(Registry, StringsAndNumbersByValueType) {
    SeededKey key;
    const HKEY hkcu = HKEY_CURRENT_USER;
    key.setText(hkcu, 0, "Plain", L"Star Voyage");
    key.setText(hkcu, 0, "Expandable", L"%ProgramFiles%\\Game", REG_EXPAND_SZ);
    key.setText(hkcu, 0, "Unicode", L"M\u00fcller \u65e5\u672c");
    key.setText(hkcu, 0, "Empty", L"");
    // Eight bytes are the four characters without a terminator; the reader must stop at the stored
    // size.
    key.set(hkcu, 0, "", "NoTerminator", REG_SZ, L"abcd", 8);
    // Five bytes hold two whole characters and half of a third, which is dropped, leaving "ab".
    key.set(hkcu, 0, "", "OddSize", REG_SZ, L"abcd", 5);
    // Seven characters and the terminator make 16 bytes, but the text ends at the first null,
    // giving "abc".
    key.set(hkcu, 0, "", "EmbeddedNul", REG_SZ, L"abc\0def", 16);
    key.set(hkcu, 0, "", "ZeroBytes", REG_SZ, L"", 0);
    const DWORD size = 2048;
    key.set(hkcu, 0, "", "EstimatedSize", REG_DWORD, &size, sizeof size);
    const std::uint64_t quad = 7;
    key.set(hkcu, 0, "", "Quad", REG_QWORD, &quad, sizeof quad);
    key.set(hkcu, 0, "", "Binary", REG_BINARY, "\x01\x02\x03\x04", 4);
    key.setText(hkcu, 0, "SizeAsText", L"2048");

    // Each value is read both as text and as a number, so a type that suits one reader must give
    // the other its "nothing": an empty text or nullopt.
    struct Case {
        const char* name;
        const char* text;
        std::optional<std::uint32_t> number;
    };
    const Case cases[] = {
        {"Plain", "Star Voyage", std::nullopt},
        {"Expandable", "%ProgramFiles%\\Game", std::nullopt},  // never expanded
        {"Unicode", "M\xC3\xBCller \xE6\x97\xA5\xE6\x9C\xAC", std::nullopt},
        {"Empty", "", std::nullopt},
        {"NoTerminator", "abcd", std::nullopt},
        {"OddSize", "ab", std::nullopt},
        {"EmbeddedNul", "abc", std::nullopt},
        {"ZeroBytes", "", std::nullopt},
        {"EstimatedSize", "", 2048u},
        {"Quad", "", std::nullopt},
        {"Binary", "", std::nullopt},
        {"SizeAsText", "2048", std::nullopt},
        {"Missing", "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::regString(RegRoot::CurrentUser, key.path(), c.name, RegView::Default), c.text) << c.name;
        EXPECT_EQ(platform::regDword(RegRoot::CurrentUser, key.path(), c.name, RegView::Default), c.number) << c.name;
    }
    EXPECT_EQ(platform::regString(RegRoot::CurrentUser, key.path() + "\\Missing", "Plain", RegView::Default), "");
    EXPECT_EQ(platform::regDword(RegRoot::CurrentUser, key.path() + "\\Missing", "EstimatedSize", RegView::Default),
              std::nullopt);
}

}  // namespace
}  // namespace corvane
