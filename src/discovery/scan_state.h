#pragma once
// The progress of the running or last scan, as the page polls it.
#include <cstdint>
#include <mutex>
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

// The scan's progress row, owned by discovery: set by the running scan, read
// (as a copy) by the page's polls.
class ScanProgress {
public:
    ScanState get() const {
        std::lock_guard guard(lock_);
        return row_;
    }
    void set(ScanState row) {
        std::lock_guard guard(lock_);
        row_ = std::move(row);
    }
    // Tests Scanning and sets the requested-scan row under one lock, so two
    // overlapping requests can never both start a scan. False when one runs.
    bool begin(ScanState requestedRow, std::int64_t gamesFound) {
        std::lock_guard guard(lock_);
        if (row_.Scanning) return false;
        requestedRow.Scanning = true;
        requestedRow.GamesFound = gamesFound;
        row_ = std::move(requestedRow);
        return true;
    }

private:
    mutable std::mutex lock_;
    ScanState row_;
};

}  // namespace corvane
