#pragma once
// One library entry, as every subsystem passes it around (by value).
#include <cstdint>
#include <string>

namespace corvane {

struct Game {
    std::string ID;
    std::string CorvaneGameID;
    std::string Name;
    std::string Publisher;
    std::string Developer;
    std::string StoreAppID;
    std::string Manufacturer;
    std::string Kind;
    std::string InstallLocation;
    std::string LaunchTarget;
    std::string LaunchArgs;
    std::int64_t SizeBytes = 0;
    std::string BannerPath;
    std::string LogoPath;
    std::string Executable;
    std::string Source;
    bool Owned = false;
    bool Installed = false;
    std::int64_t LastPlayed = 0;

    bool operator==(const Game&) const = default;
};

}  // namespace corvane
