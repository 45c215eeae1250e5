#pragma once
// Fixed facts about particular titles, keyed by normalizeName of the title, so
// that case, spacing, punctuation and symbols do not matter.
#include <string>
#include <string_view>
#include <vector>

#include "support/service_addresses.h"

namespace corvane {

// Each lookup takes the title as written and gives empty when it has no row.
std::string knownSteamAppID(std::string_view title);
std::string studioOverride(std::string_view title);
std::string wikipediaSearchOverride(std::string_view title);
std::string officialStorePage(const ServiceAddresses& services, std::string_view title);
std::vector<std::string> officialArtworkURLs(const ServiceAddresses& services, std::string_view title);
std::vector<std::string> fallbackArtworkURLs(const ServiceAddresses& services, std::string_view title);

}  // namespace corvane
