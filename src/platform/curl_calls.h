#pragma once
// The libcurl functions the HTTP client calls, found once, on first use, with
// curl_global_init done. On Linux libcurl is loaded only then, not with the
// program: with the TLS, LDAP, Kerberos and SSH libraries it brings it was
// the larger part of a start's time before main, and a start makes its first
// request off the way to the page. The Windows build links it statically.
#include <curl/curl.h>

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

// Nullptr when libcurl cannot be loaded; the same answer on every call.
const CurlCalls* curlCalls();

}  // namespace corvane::http
