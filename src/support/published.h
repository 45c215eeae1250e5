#pragma once
// A value that one owner changes and many readers look at (the scan's
// progress row, the update state, the runtime table): readers take a copy or
// read under a shared lock, every change moves a revision number, so a poll
// tells whether anything changed by comparing numbers, not contents.
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace corvane {

template <class T>
class Published {
public:
    T get() const {
        std::shared_lock lock(lock_);
        return value_;
    }
    void set(T value) {
        std::unique_lock lock(lock_);
        value_ = std::move(value);
        ++revision_;
    }
    // Reads and changes the value in one locked section (a test-and-set);
    // the change must not wait on anything. It counts as a change whatever
    // it does.
    template <class Change>
    decltype(auto) change(Change&& apply) {
        std::unique_lock lock(lock_);
        ++revision_;
        return std::forward<Change>(apply)(value_);
    }
    // Looks at the value without copying it; the reader must not wait on anything.
    template <class Read>
    decltype(auto) read(Read&& look) const {
        std::shared_lock lock(lock_);
        return std::forward<Read>(look)(std::as_const(value_));
    }
    std::uint64_t revision() const {
        std::shared_lock lock(lock_);
        return revision_;
    }

private:
    mutable std::shared_mutex lock_;
    T value_{};
    std::uint64_t revision_ = 0;
};

}  // namespace corvane
