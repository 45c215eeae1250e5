#include "platform/curl_calls.h"
#include "platform/loaded_library.h"

#include <optional>

namespace corvane::http::detail {
namespace {

// Only touched under the loader's lock (curl_calls.cpp).
std::optional<platform::LoadedLibrary> library;
CurlCalls calls{};
decltype(&curl_global_cleanup) globalCleanup = nullptr;

}  // namespace

const CurlCalls* openCurl() {
    // The library of Debian's libcurl4 package: the ABI these headers describe.
    library.emplace("libcurl.so.4");
    platform::LoadedLibrary& lib = *library;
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
    lib.bind(globalCleanup, "curl_global_cleanup");
    if (!lib.complete() || globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        lib.unload();
        library.reset();
        return nullptr;
    }
    return &calls;
}

// No libcurl thread outlives its handle here: without CURLOPT_QUICK_EXIT
// (never set) the cleanup of a handle waits for its name lookup's thread, so
// once every handle is gone no code of the library runs.
void closeCurl() {
    if (!library) return;
    globalCleanup();
    library->unload();
    library.reset();
    calls = {};
}

bool curlClosable() { return true; }

}  // namespace corvane::http::detail
