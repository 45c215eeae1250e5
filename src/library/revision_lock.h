#pragma once
// A reader-writer lock that counts its exclusive sections. Every writer of a
// record it guards takes it exclusively, so the count moves whenever the
// record may have changed, without each writer having to remember to say so.
#include <atomic>
#include <cstdint>
#include <shared_mutex>

namespace corvane {

class RevisionLock {
public:
    void lock() { mutex_.lock(); }
    bool try_lock() { return mutex_.try_lock(); }
    // Bumped before the release, so a reader that sees the new data under its
    // own lock also sees the new revision.
    void unlock() {
        revision_.fetch_add(1, std::memory_order_release);
        mutex_.unlock();
    }
    void lock_shared() { mutex_.lock_shared(); }
    bool try_lock_shared() { return mutex_.try_lock_shared(); }
    void unlock_shared() { mutex_.unlock_shared(); }

    // Grows by at least one per exclusive section that has ended.
    std::uint64_t revision() const { return revision_.load(std::memory_order_acquire); }

private:
    std::shared_mutex mutex_;
    std::atomic<std::uint64_t> revision_{0};
};

}  // namespace corvane
