#pragma once
// The settings store: the one owner of config.json. It holds the current
// settings in memory; every change runs load-change-save under its lock, and
// the file is read again only when its stamp shows that someone else replaced
// it since this store last read or wrote it.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "library/user_config.h"
#include "platform/fs.h"
#include "support/error.h"

namespace corvane {

class SettingsStore {
public:
    explicit SettingsStore(std::string path);
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    const std::string& path() const { return path_; }

    // The current settings; a missing or unreadable file gives the defaults.
    UserConfig current() const;

    // Applies the change to the current settings and writes the file whole.
    // On a failed write neither the file nor the settings in memory change and
    // the error says why. Returns the settings as saved.
    Result<UserConfig> update(const std::function<void(UserConfig&)>& change);

    // Moves whenever the settings in memory change (a change through this
    // store, or a file someone else wrote, once a reader has seen it).
    std::uint64_t revision() const;

private:
    void refreshLocked() const;

    const std::string path_;
    mutable std::mutex lock_;
    mutable UserConfig value_;
    mutable bool loaded_ = false;
    mutable std::uint64_t revision_ = 0;
    // The file as this store last read or wrote it; nullopt when it was missing.
    mutable std::optional<platform::FileStamp> stamp_;
};

}  // namespace corvane
