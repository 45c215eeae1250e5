#pragma once
// Background work that its owner can stop and wait for: every task is a
// std::jthread whose stop token the task watches; nothing is detached.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>

namespace corvane {

// Waits the duration or until a stop is requested; false when stopped.
template <class Rep, class Period>
bool sleepFor(std::stop_token stop, std::chrono::duration<Rep, Period> duration) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait_for(lock, stop, duration, [] { return false; });
    return !stop.stop_requested();
}

class TaskGroup {
public:
    TaskGroup() = default;
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;
    // Stops and joins every task, so no task outlives what it was handed.
    ~TaskGroup() { stopAll(); }

    // Starts the task on a thread of its own; false once stopAll has begun
    // (or the thread could not start), in which case the task never runs.
    bool start(std::function<void(std::stop_token)> task) {
        std::lock_guard guard(lock_);
        if (stopping_) return false;
        // Finished tasks are joined here, so a long session keeps no dead threads.
        tasks_.remove_if([](const Task& t) { return t.done->load(); });
        auto done = std::make_shared<std::atomic<bool>>(false);
        try {
            tasks_.push_back({std::jthread([task = std::move(task), done](std::stop_token stop) {
                                  task(stop);
                                  done->store(true);
                              }),
                              done});
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    // Asks every task to stop, then waits for all of them. Tasks started by
    // tasks meanwhile are refused. Never called from one of the group's own
    // tasks, which would wait for itself.
    void stopAll() {
        std::list<Task> tasks;
        stopSource_.request_stop();
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
            tasks.swap(tasks_);
        }
        for (auto& t : tasks) t.thread.request_stop();
        for (auto& t : tasks)
            if (t.thread.joinable()) t.thread.join();
    }

    // Fires when stopAll begins: for work that belongs to the group without
    // being one of its tasks (requests made through a shared context).
    std::stop_token stopToken() const { return stopSource_.get_token(); }

    // How many tasks have not finished yet.
    std::size_t running() const {
        std::lock_guard guard(lock_);
        std::size_t n = 0;
        for (const auto& t : tasks_) n += t.done->load() ? 0 : 1;
        return n;
    }

private:
    struct Task {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    mutable std::mutex lock_;
    std::list<Task> tasks_;
    bool stopping_ = false;
    std::stop_source stopSource_;
};

// Runs work as one of the group's tasks, so that it stops with the group, and
// waits for its result; nullopt when the group refuses new tasks.
template <class T>
std::optional<T> runAndWait(TaskGroup& group, std::function<T(std::stop_token)> work) {
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> result = promise->get_future();
    if (!group.start([promise, work = std::move(work)](std::stop_token stop) { promise->set_value(work(stop)); }))
        return std::nullopt;
    return result.get();
}

}  // namespace corvane
