#pragma once
// Where the sources that read registry records get them: the system's own
// registry, or the registry files of a Wine prefix, read the same way.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "support/wine_registry.h"

namespace corvane {

// The three reads, with the contracts of platform/registry.h.
struct RegistryReader {
    std::function<std::vector<std::string>(platform::RegRoot, std::string_view key, platform::RegView)> subkeys;
    std::function<std::string(platform::RegRoot, std::string_view key, std::string_view name, platform::RegView)>
        string;
    std::function<std::optional<std::uint32_t>(platform::RegRoot, std::string_view key, std::string_view name,
                                               platform::RegView)>
        dword;
};

// The system's registry (platform::regSubkeys, regString, regDword).
RegistryReader platformRegistry();

// A Wine prefix's registry: LocalMachine reads system.reg, CurrentUser reads
// user.reg (either may be missing: its reads are empty). As in a 64-bit
// prefix, the 32-bit view of a local-machine key below "Software" is the same
// key below "Software\Wow6432Node"; the other views, and every view of the
// current user's keys (which Windows shares between the two), read the key
// itself.
RegistryReader wineRegistry(std::shared_ptr<const WineRegistry> machine, std::shared_ptr<const WineRegistry> user);

}  // namespace corvane
