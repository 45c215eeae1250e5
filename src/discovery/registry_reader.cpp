/*
 * Builds the two interchangeable sets of registry reads, so that a caller's code works the same on
 * the system's registry and on a Wine prefix's files. The system reads pass root, key and view
 * straight on; the Wine reads first pick a file by root, then turn key and view into the one path
 * to look up in it.
 */
#include "discovery/registry_reader.h"

#include "support/text.h"

namespace corvane {
namespace {

using platform::RegRoot;
using platform::RegView;

// The key in the file: the 32-bit programs of a 64-bit system keep their
// local-machine settings below Software\Wow6432Node.
std::string keyInFile(RegRoot root, std::string_view key, RegView view) {
    constexpr std::string_view kSoftware = "software";
    // The length test comes first so that key[8] is read only when it exists. The backslash test
    // keeps the match to a whole path component: "SOFTWARE\Vendor" becomes
    // "Software\Wow6432Node\Vendor", while "SoftwareX" stays as it is.
    if (root == RegRoot::LocalMachine && view == RegView::View32 && key.size() >= kSoftware.size() &&
        toLowerASCII(key.substr(0, kSoftware.size())) == kSoftware &&
        (key.size() == kSoftware.size() || key[kSoftware.size()] == '\\'))
        return "Software\\Wow6432Node" + std::string(key.substr(kSoftware.size()));
    return std::string(key);
}

}  // namespace

RegistryReader platformRegistry() {
    return {
        .subkeys = [](RegRoot root, std::string_view key, RegView view) { return platform::regSubkeys(root, key, view); },
        .string = [](RegRoot root, std::string_view key, std::string_view name,
                     RegView view) { return platform::regString(root, key, name, view); },
        .dword = [](RegRoot root, std::string_view key, std::string_view name,
                    RegView view) { return platform::regDword(root, key, name, view); },
    };
}

RegistryReader wineRegistry(std::shared_ptr<const WineRegistry> machine, std::shared_ptr<const WineRegistry> user) {
    // Each of the three reads holds its own copy of this lambda and so shares ownership of both
    // files, which keeps the raw pointer valid during a call even after the caller has dropped its
    // own pointers.
    auto fileOf = [machine, user](RegRoot root) { return root == RegRoot::LocalMachine ? machine.get() : user.get(); };
    return {
        .subkeys = [fileOf](RegRoot root, std::string_view key, RegView view) -> std::vector<std::string> {
            const WineRegistry* file = fileOf(root);
            return file ? file->subkeys(keyInFile(root, key, view)) : std::vector<std::string>();
        },
        .string = [fileOf](RegRoot root, std::string_view key, std::string_view name, RegView view) -> std::string {
            const WineRegistry* file = fileOf(root);
            return file ? file->text(keyInFile(root, key, view), name) : std::string();
        },
        .dword = [fileOf](RegRoot root, std::string_view key, std::string_view name,
                          RegView view) -> std::optional<std::uint32_t> {
            const WineRegistry* file = fileOf(root);
            // A missing file gives nullopt rather than 0, which a stored value could also be.
            return file ? file->dword(keyInFile(root, key, view), name) : std::nullopt;
        },
    };
}

}  // namespace corvane
