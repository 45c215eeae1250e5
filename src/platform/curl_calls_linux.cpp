#include "platform/curl_calls.h"
#include "platform/loaded_library.h"

namespace corvane::http {
namespace {

const CurlCalls* load() {
    // The library of Debian's libcurl4 package: the ABI these headers describe.
    platform::LoadedLibrary lib("libcurl.so.4");
    static CurlCalls calls{};
    lib.bind(calls.easy_init, "curl_easy_init");
    lib.bind(calls.easy_setopt, "curl_easy_setopt");
    lib.bind(calls.easy_perform, "curl_easy_perform");
    lib.bind(calls.easy_getinfo, "curl_easy_getinfo");
    lib.bind(calls.easy_reset, "curl_easy_reset");
    lib.bind(calls.easy_cleanup, "curl_easy_cleanup");
    lib.bind(calls.easy_strerror, "curl_easy_strerror");
    lib.bind(calls.free, "curl_free");
    lib.bind(calls.slist_append, "curl_slist_append");
    lib.bind(calls.slist_free_all, "curl_slist_free_all");
    lib.bind(calls.url, "curl_url");
    lib.bind(calls.url_cleanup, "curl_url_cleanup");
    lib.bind(calls.url_get, "curl_url_get");
    lib.bind(calls.url_set, "curl_url_set");
    lib.bind(calls.version_info, "curl_version_info");
    decltype(&curl_global_init) globalInit = nullptr;
    lib.bind(globalInit, "curl_global_init");
    if (!lib.complete() || globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
    return &calls;
}

}  // namespace

const CurlCalls* curlCalls() {
    static const CurlCalls* calls = load();
    return calls;
}

}  // namespace corvane::http
