#include <dlfcn.h>

#include <type_traits>

#include "support/curl_calls.h"

namespace corvane::http {
namespace {

const CurlCalls* load() {
    // The library of Debian's libcurl4 package: the ABI these headers describe.
    void* lib = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return nullptr;
    static CurlCalls calls{};
    bool found = true;
    auto bind = [&](auto& call, const char* name) {
        void* at = ::dlsym(lib, name);
        found = found && at != nullptr;
        call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(at);
    };
    bind(calls.easy_init, "curl_easy_init");
    bind(calls.easy_setopt, "curl_easy_setopt");
    bind(calls.easy_perform, "curl_easy_perform");
    bind(calls.easy_getinfo, "curl_easy_getinfo");
    bind(calls.easy_reset, "curl_easy_reset");
    bind(calls.easy_cleanup, "curl_easy_cleanup");
    bind(calls.easy_strerror, "curl_easy_strerror");
    bind(calls.free, "curl_free");
    bind(calls.slist_append, "curl_slist_append");
    bind(calls.slist_free_all, "curl_slist_free_all");
    bind(calls.url, "curl_url");
    bind(calls.url_cleanup, "curl_url_cleanup");
    bind(calls.url_get, "curl_url_get");
    bind(calls.url_set, "curl_url_set");
    decltype(&curl_global_init) globalInit = nullptr;
    bind(globalInit, "curl_global_init");
    // The library stays loaded for the life of the process either way: a
    // library that initialised itself is never unloaded under its own threads.
    if (!found || globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
    return &calls;
}

}  // namespace

const CurlCalls* curlCalls() {
    static const CurlCalls* calls = load();
    return calls;
}

}  // namespace corvane::http
