#include "library/settings_store.h"

namespace corvane {

SettingsStore::SettingsStore(std::string path) : path_(std::move(path)) {}

void SettingsStore::refreshLocked() const {
    // One stat per reader instead of a read and a parse: the page polls the
    // status, which shows settings, several times a second.
    const auto stamp = platform::fileStamp(path_);
    if (loaded_ && stamp == stamp_) return;
    // Stamped before the read: a file replaced meanwhile differs from this
    // stamp and is read again next time.
    auto text = stamp ? platform::readFile(path_) : std::nullopt;
    value_ = text ? decodeUserConfig(*text) : UserConfig{};
    ++revision_;
    stamp_ = text ? stamp : std::nullopt;
    loaded_ = true;
}

UserConfig SettingsStore::current() const {
    std::lock_guard lock(lock_);
    refreshLocked();
    return value_;
}

Result<UserConfig> SettingsStore::update(const std::function<void(UserConfig&)>& change) {
    std::lock_guard lock(lock_);
    refreshLocked();
    UserConfig next = value_;
    change(next);
    if (auto written = platform::writeDataFile(path_, encodeUserConfig(next)); !written)
        return std::unexpected(written.error());
    value_ = next;
    stamp_ = platform::fileStamp(path_);
    ++revision_;
    return next;
}

std::uint64_t SettingsStore::revision() const {
    std::lock_guard lock(lock_);
    refreshLocked();
    return revision_;
}

}  // namespace corvane
