#pragma once
// A small Windows for the stores' readers, in a temporary folder of either
// build: the local machine's and the user's registry as Wine's registry text,
// and drive C: as a folder, so the readers run the same on Linux and under
// Wine.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "discovery/registry_reader.h"
#include "discovery/store_system.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/path_text.h"
#include "support/test_support.h"
#include "support/wine_registry.h"

namespace corvane::test {

class FakeWindows {
public:
    // A key of the local machine (as Wine's system.reg names it: the 32-bit
    // view below Software\Wow6432Node) with text values.
    void machineKey(std::string_view key, const std::vector<std::pair<std::string, std::string>>& values) {
        machine_ += section(key, values);
    }
    void userKey(std::string_view key, const std::vector<std::pair<std::string, std::string>>& values) {
        user_ += section(key, values);
    }

    // This system's path of a path on C: ("C:\Games\x" or "Games\x").
    std::string c(std::string_view windowsPath) const {
        std::string_view rest = windowsPath;
        if (rest.size() >= 2 && rest[1] == ':') rest.remove_prefix(2);
        std::string out = root();
        std::string element;
        for (char ch : std::string(rest) + "\\") {
            if (ch == '\\' || ch == '/') {
                if (!element.empty()) out = platform::joinNative(out, element);
                element.clear();
            } else {
                element += ch;
            }
        }
        return out;
    }
    void file(std::string_view windowsPath, std::string_view content = "MZ") const { writeText(c(windowsPath), content); }
    void folder(std::string_view windowsPath) const { platform::makeDirs(c(windowsPath)); }

    StoreSystem system(bool clientLaunches = true) const {
        StoreSystem s;
        auto parse = [](const std::string& text) -> std::shared_ptr<const WineRegistry> {
            auto r = parseWineRegistry(text);
            return r ? std::make_shared<const WineRegistry>(std::move(*r)) : nullptr;
        };
        s.registry = wineRegistry(parse(kHead + machine_), parse(kHead + user_));
        const std::string drive = root();
        s.paths = {
            .expand = [](std::string_view text) { return std::string(text); },
            .local = [this](std::string_view path) {
                if (path.size() < 2 || path[1] != ':' || (path[0] != 'C' && path[0] != 'c')) return std::string();
                return c(path);
            },
            .style = PathStyle::Windows,
        };
        s.programData = "C:\\ProgramData";
        s.localAppData = "C:\\Users\\tester\\AppData\\Local";
        s.driveRoots = {drive};
        s.clientLaunches = clientLaunches;
        return s;
    }
    std::string root() const { return platform::joinNative(dir_.path(), "C"); }

private:
    static constexpr const char* kHead = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n";
    static std::string escaped(std::string_view text) {
        std::string out;
        for (char ch : text) {
            if (ch == '\\' || ch == '"') out += '\\';
            out += ch;
        }
        return out;
    }
    static std::string section(std::string_view key, const std::vector<std::pair<std::string, std::string>>& values) {
        std::string out = "[" + escaped(key) + "] 1700000000\n";
        for (const auto& [name, value] : values) out += "\"" + escaped(name) + "\"=\"" + escaped(value) + "\"\n";
        return out + "\n";
    }
    TempDir dir_;
    std::string machine_, user_;
};

}  // namespace corvane::test
