/*
 * Runs enrich on worker threads fed by one mutex-guarded queue: submit() wraps a title in a
 * packaged_task and hands back its future, and work() takes tasks from the front until it is
 * stopped and the queue is empty.
 */
#include "discovery/enrich_pool.h"

namespace corvane {

EnrichPool::EnrichPool(std::size_t threads, const std::function<Game(Game)>& enrich) : enrich_(enrich) {
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this](std::stop_token stop) { work(stop); });
}

EnrichPool::~EnrichPool() {
    // All are asked before any is joined, so the workers drain the queue together; clear() then
    // joins them.
    for (auto& t : threads_) t.request_stop();
    threads_.clear();
}

std::future<Game> EnrichPool::submit(Game title) {
    std::packaged_task<Game()> task([this, title = std::move(title)]() mutable { return enrich_(std::move(title)); });
    std::future<Game> result = task.get_future();
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
    return result;
}

void EnrichPool::work(std::stop_token stop) {
    for (;;) {
        std::packaged_task<Game()> task;
        {
            std::unique_lock lock(mutex_);
            // Once stopped, the titles still queued are enriched all the
            // same: the scan waits for each of them.
            wake_.wait(lock, stop, [this] { return !queue_.empty(); });
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        // Runs outside the lock so other workers can take titles meanwhile; an exception from
        // enrich_ lands in the future.
        task();
    }
}

}  // namespace corvane
