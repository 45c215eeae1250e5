#pragma once
// The progress of the running or last scan, as the page polls it.
#include <cstdint>
#include <string>

#include "support/published.h"
#include "support/record_schema.h"

namespace corvane {

struct ScanState {
    bool Scanning = false;
    std::int64_t Percent = 0;
    std::string Phase;
    std::string Detail;
    std::string Current;
    std::int64_t GamesFound = 0;
};

inline constexpr auto kScanStateFields = std::to_array<Field<ScanState>>({
    {"scanning", &ScanState::Scanning},
    {"percent", &ScanState::Percent},
    {"phase", &ScanState::Phase},
    {"detail", &ScanState::Detail},
    {"current", &ScanState::Current},
    {"games_found", &ScanState::GamesFound},
});

inline Json toJson(const ScanState& s) { return recordToJson(s, kScanStateFields); }

// The scan's progress row, owned by discovery: set by the running scan, read
// (as a copy) by the page's polls.
class ScanProgress : public Published<ScanState> {
public:
    // Tests Scanning and sets the requested-scan row in one locked section,
    // so two overlapping requests can never both start a scan. False when
    // one runs.
    bool begin(ScanState requestedRow, std::int64_t gamesFound) {
        return change([&](ScanState& row) {
            if (row.Scanning) return false;
            requestedRow.Scanning = true;
            requestedRow.GamesFound = gamesFound;
            row = std::move(requestedRow);
            return true;
        });
    }
};

}  // namespace corvane
