/*
 * Shares one libcurl function table among all its users and drops it after an idle spell. The
 * first hold loads the table, each successful hold raises a count, and letting go lowers it and
 * stamps the time. The unload goes by that count and stamp, and has the registered owners close
 * their handles first. One mutex guards all this state.
 */
#include "platform/curl_calls.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace corvane::http {
namespace {

struct Loader {
    std::mutex lock;
    const CurlCalls* calls = nullptr;
    bool failed = false;  // a library that cannot be loaded is not tried again
    int holds = 0;
    std::chrono::steady_clock::time_point lastRelease{};
    std::vector<CurlKeptHandles*> kept;
};

// Never destroyed: holds and kept handles may be let go while statics end.
Loader& loader() {
    static Loader* const state = new Loader;
    return *state;
}

}  // namespace

CurlHold::CurlHold() : calls_(nullptr) {
    Loader& l = loader();
    std::lock_guard guard(l.lock);
    if (!l.calls && !l.failed) {
        l.calls = detail::openCurl();
        l.failed = l.calls == nullptr;
    }
    calls_ = l.calls;
    if (calls_) ++l.holds;
}

CurlHold::~CurlHold() {
    // An empty hold was never counted, so it must not lower the count.
    if (!calls_) return;
    Loader& l = loader();
    std::lock_guard guard(l.lock);
    --l.holds;
    l.lastRelease = std::chrono::steady_clock::now();
}

CurlKeptHandles::CurlKeptHandles(std::function<void(const CurlCalls&)> close) : close_(std::move(close)) {
    Loader& l = loader();
    std::lock_guard guard(l.lock);
    l.kept.push_back(this);
}

CurlKeptHandles::~CurlKeptHandles() {
    Loader& l = loader();
    std::lock_guard guard(l.lock);
    l.kept.erase(std::remove(l.kept.begin(), l.kept.end(), this), l.kept.end());
}

void CurlKeptHandles::closeNow() {
    Loader& l = loader();
    std::lock_guard guard(l.lock);
    if (l.calls) close_(*l.calls);
}

bool unloadCurlWhenIdle(std::chrono::steady_clock::duration idle) {
    if (!detail::curlClosable()) return false;
    Loader& l = loader();
    std::lock_guard guard(l.lock);
    if (!l.calls || l.holds > 0 || std::chrono::steady_clock::now() - l.lastRelease < idle) return false;
    // Closing a handle runs libcurl code, so this comes before the unload. The lock is held and
    // not recursive: a close callback that took a CurlHold or called closeNow would lock it twice.
    for (CurlKeptHandles* k : l.kept) k->close_(*l.calls);
    detail::closeCurl();
    l.calls = nullptr;
    return true;
}

bool curlLoaded() {
    Loader& l = loader();
    std::lock_guard guard(l.lock);
    return l.calls != nullptr;
}

}  // namespace corvane::http
