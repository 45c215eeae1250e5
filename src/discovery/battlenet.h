#pragma once
// Games installed through Battle.net: the agent's product.db (a protocol
// buffers message), read with a small bounds-checked reader of the wire
// format, and a table of the public product codes' titles.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/store_system.h"

namespace corvane {

// One install the agent keeps: ProductInstall (uid 1, product code 2,
// settings 3 with the install path 1, cached state 4 whose base state 1 has
// installed 1 and playable 2).
struct BattleNetInstall {
    std::string Uid;
    std::string ProductCode;
    std::string InstallPath;
    bool Installed = false;
    bool Playable = false;
};

// Every install of a product.db (its repeated field 1). Nothing when the
// bytes are not such a message: a length past its end, a varint longer than
// ten bytes, a wire type that does not exist, messages nested too deep, or
// a product.db larger than 64 MiB.
std::optional<std::vector<BattleNetInstall>> readBattleNetProductDb(std::string_view bytes);

// The title of a public product code ("wow" World of Warcraft, "pro"
// Overwatch 2, ...); empty for a code the table does not know.
std::string battleNetTitle(std::string_view productCode);

// "battlenet://<code>".
std::string battleNetLaunchAddress(std::string_view productCode);

// The product.db below a program data folder (this system's path).
std::string battleNetProductDbPath(const std::string& programData);

// One candidate per install of %ProgramData%\Battle.net\Agent\product.db
// that is installed, has a known product code (the agent and the app itself
// are none) and an existing absolute folder: "battlenet:<code>", started
// through the app's address (where the system lets no client start games,
// by the program the scan chooses).
std::vector<Game> discoverBattleNet(const StoreSystem& system, const LauncherMessage& message);

}  // namespace corvane
