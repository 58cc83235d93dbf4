/*
 * Opens libcurl once and binds each needed function into a CurlApi. curl_global_init runs only if
 * every bind succeeded. Any load error is kept and rethrown as a TransportError on each call.
 */
#include "service/curlapi.h"

#include <string>

#include "dynload/sharedlibrary.h"
#include "service/errors.h"

#ifndef GANTREL_CURL_SONAME
#error "GANTREL_CURL_SONAME must be defined by the build"
#endif

namespace gantrel {

const CurlApi& curlApi() {
    // A function-local static, so loading and initialisation happen only on the first call, and
    // the language makes that first initialisation thread-safe.
    static const LoadedLibrary<CurlApi> loaded =
        loadLibrary<CurlApi>(GANTREL_CURL_SONAME, [](SharedLibrary& lib, CurlApi& a) {
            lib.bind(a.global_init, "curl_global_init");
            lib.bind(a.easy_init, "curl_easy_init");
            lib.bind(a.easy_cleanup, "curl_easy_cleanup");
            lib.bind(a.easy_setopt, "curl_easy_setopt");
            lib.bind(a.easy_perform, "curl_easy_perform");
            lib.bind(a.easy_getinfo, "curl_easy_getinfo");
            lib.bind(a.easy_strerror, "curl_easy_strerror");
            lib.bind(a.slist_append, "curl_slist_append");
            lib.bind(a.slist_free_all, "curl_slist_free_all");
            // Initialises only when no bind recorded an error, so a missing function is never
            // called through a null pointer.
            if (lib.error().empty()) a.global_init(CURL_GLOBAL_DEFAULT);
        });
    if (!loaded.error.empty())
        throw TransportError(TransportError::Kind::Other,
                             "the HTTP library cannot be loaded: " + loaded.error);
    return loaded.api;
}

}  // namespace gantrel
