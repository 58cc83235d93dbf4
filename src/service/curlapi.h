#pragma once
// The part of libcurl the client uses, opened on first use (see
// dynload/sharedlibrary.h): the main window starts without libcurl and the
// libraries it drags in, and the first connection opens them.

#include <curl/curl.h>

namespace gantrel {

// Calls through easy_setopt skip the compile-time checks that curl.h puts
// on curl_easy_setopt: pass exactly the type each option takes (long,
// curl_off_t, a pointer, a callback of its documented signature).
struct CurlApi {
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
};

// libcurl, opened and initialised (curl_global_init) by the first call.
// Throws TransportError(Other) naming the library when it or one of its
// functions cannot be found; every later call throws the same.
const CurlApi& curlApi();

}  // namespace gantrel
