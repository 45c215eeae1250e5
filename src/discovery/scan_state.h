#pragma once
// The progress of the running or last scan, as the page polls it.
#include <cstdint>
#include <string>

#include "support/json_text.h"

namespace corvane {

struct ScanState {
    bool Scanning = false;
    std::int64_t Percent = 0;
    std::string Phase;
    std::string Detail;
    std::string Current;
    std::int64_t GamesFound = 0;
};

inline Json toJson(const ScanState& s) {
    Json j = Json::object();
    j["scanning"] = s.Scanning;
    j["percent"] = s.Percent;
    j["phase"] = s.Phase;
    j["detail"] = s.Detail;
    j["current"] = s.Current;
    j["games_found"] = s.GamesFound;
    return j;
}

}  // namespace corvane
