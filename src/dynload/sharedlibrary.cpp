/*
 * Opens a shared library with dlopen and looks up its symbols, keeping the first failure as
 * dlerror's text or a fallback message.
 */
#include "dynload/sharedlibrary.h"

#include <dlfcn.h>

namespace gantrel {

namespace {
std::string lastError(const std::string& fallback) {
    const char* why = dlerror();
    return why ? std::string(why) : fallback;
}
}  // namespace

SharedLibrary::SharedLibrary(const char* soname) : soname_(soname) {
    handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) error_ = lastError(soname_ + ": cannot be opened");
}

void* SharedLibrary::lookup(const char* name) {
    if (!handle_) return nullptr;
    // Clears any stale dlerror text so that a failure read next belongs to this dlsym.
    dlerror();
    void* symbol = dlsym(handle_, name);
    if (!symbol && error_.empty()) error_ = lastError(soname_ + ": no symbol " + name);
    return symbol;
}

}  // namespace gantrel
