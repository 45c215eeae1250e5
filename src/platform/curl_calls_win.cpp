/*
 * Gives the shared loader a fixed table of libcurl functions, handed out only when
 * curl_global_init succeeds.
 */
#include "platform/curl_calls.h"

namespace corvane::http::detail {

// Linked into the program: loaded with it, never unloaded.
const CurlCalls* openCurl() {
    // The values are matched by position, so they must keep the field order of CurlCalls.
    static const CurlCalls linked{curl_easy_init,   curl_easy_setopt, curl_easy_perform,  curl_easy_getinfo,
                                  curl_easy_reset,  curl_easy_cleanup, curl_easy_strerror, curl_free,
                                  curl_slist_append, curl_slist_free_all, curl_url,        curl_url_cleanup,
                                  curl_url_get,     curl_url_set,        curl_version_info};
    return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK ? &linked : nullptr;
}

bool curlClosable() { return false; }

void closeCurl() {}

}  // namespace corvane::http::detail
