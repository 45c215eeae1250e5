#pragma once
// A few threads that enrich a scan's titles side by side while the scan
// files them in the order it handed them in. Owned by the scan: its threads
// end with it.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "rules/game.h"

namespace corvane {

class EnrichPool {
public:
    // enrich is called from the pool's threads, several titles at once; it
    // must outlive the pool.
    EnrichPool(std::size_t threads, const std::function<Game(Game)>& enrich);
    // Every title handed in is enriched before the threads end, so no
    // future is left without its result.
    ~EnrichPool();
    EnrichPool(const EnrichPool&) = delete;
    EnrichPool& operator=(const EnrichPool&) = delete;

    std::size_t threads() const { return threads_.size(); }
    // The enriched title, once a thread has got to it (titles are taken in
    // the order they were handed in).
    std::future<Game> submit(Game title);

private:
    void work(std::stop_token stop);

    const std::function<Game(Game)>& enrich_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<std::packaged_task<Game()>> queue_;
    std::vector<std::jthread> threads_;  // last: stopped and joined before the queue goes
};

}  // namespace corvane
