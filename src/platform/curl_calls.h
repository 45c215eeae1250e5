#pragma once
// The libcurl functions the HTTP client calls, with curl_global_init done.
// On Linux libcurl is loaded on first use, not with the program: with the
// TLS, LDAP, Kerberos and SSH libraries it brings it was the larger part of a
// start's time before main, and about 4 MB of resident memory that an idle
// launcher (hours of a page polling, no web request) has no use for. So it is
// also unloaded once no request has run for a while, and loaded again by the
// next. The Windows build links it statically and keeps it.
#include <curl/curl.h>

#include <chrono>
#include <functional>

namespace corvane::http {

struct CurlCalls {
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_perform) easy_perform;
    decltype(&curl_easy_getinfo) easy_getinfo;
    decltype(&curl_easy_reset) easy_reset;
    decltype(&curl_easy_cleanup) easy_cleanup;
    decltype(&curl_easy_strerror) easy_strerror;
    decltype(&curl_free) free;
    decltype(&curl_slist_append) slist_append;
    decltype(&curl_slist_free_all) slist_free_all;
    decltype(&curl_url) url;
    decltype(&curl_url_cleanup) url_cleanup;
    decltype(&curl_url_get) url_get;
    decltype(&curl_url_set) url_set;
    decltype(&curl_version_info) version_info;
};

// libcurl loaded (if it was not) and kept loaded while this lives: every call
// through it, and every handle made through it, belongs inside one. Empty
// (false) when libcurl cannot be loaded.
class CurlHold {
public:
    CurlHold();
    ~CurlHold();
    CurlHold(const CurlHold&) = delete;
    CurlHold& operator=(const CurlHold&) = delete;

    explicit operator bool() const { return calls_ != nullptr; }
    const CurlCalls& operator*() const { return *calls_; }
    const CurlCalls* operator->() const { return calls_; }

private:
    const CurlCalls* calls_;
};

// Handles kept between requests (with their connections) outlive the holds
// they were made in; their owner registers this, and the unload closes them
// through it first. close runs under the loader's lock, never during a hold.
class CurlKeptHandles {
public:
    explicit CurlKeptHandles(std::function<void(const CurlCalls&)> close);
    ~CurlKeptHandles();
    CurlKeptHandles(const CurlKeptHandles&) = delete;
    CurlKeptHandles& operator=(const CurlKeptHandles&) = delete;

    // Calls close now if libcurl is loaded (for an owner that goes away).
    void closeNow();

private:
    friend bool unloadCurlWhenIdle(std::chrono::steady_clock::duration idle);
    std::function<void(const CurlCalls&)> close_;
};

// Unloads libcurl when no hold is taken and the last one ended at least idle
// ago, closing the kept handles first. True when it unloaded it; always
// false where libcurl cannot be unloaded (Windows).
bool unloadCurlWhenIdle(std::chrono::steady_clock::duration idle);

// Whether libcurl is loaded now (tests).
bool curlLoaded();

// Per system: load libcurl and run curl_global_init (nullptr when either
// fails); whether this system can undo that, and undoing it.
namespace detail {
const CurlCalls* openCurl();
bool curlClosable();
void closeCurl();
}  // namespace detail

}  // namespace corvane::http
