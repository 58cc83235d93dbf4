#pragma once
// A shared library opened by the program itself when a feature first needs
// it, instead of by the loader before main(). libcurl and libarchive bring
// some thirty libraries with them (TLS, Kerberos, LDAP, XML ...) whose
// loading and symbol binding cost more than the rest of the start-up; the
// main window needs neither before the operator connects or picks an archive.

#include <string>
#include <utility>

namespace gantrel {

class SharedLibrary {
public:
    // Opens `soname` and binds all of its symbols at once, so a missing one
    // shows here and not in the middle of a transfer. The library stays
    // loaded until the program ends.
    explicit SharedLibrary(const char* soname);
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Sets `fn` to the function `name`, or to null and records why.
    template <class Fn>
    void bind(Fn*& fn, const char* name) {
        fn = reinterpret_cast<Fn*>(lookup(name));
    }

    // Empty while the library and every symbol bound so far were found;
    // otherwise the first failure, naming the library or the symbol.
    const std::string& error() const { return error_; }

private:
    void* lookup(const char* name);

    std::string soname_;
    void* handle_ = nullptr;
    std::string error_;
};

// A table of a library's functions (a struct of function pointers) as
// `bindAll(SharedLibrary&, Api&)` fills it, and why it could not, if so.
template <class Api>
struct LoadedLibrary {
    Api api{};
    std::string error;
};

template <class Api, class BindAll>
LoadedLibrary<Api> loadLibrary(const char* soname, BindAll&& bindAll) {
    LoadedLibrary<Api> loaded;
    SharedLibrary lib(soname);
    std::forward<BindAll>(bindAll)(lib, loaded.api);
    loaded.error = lib.error();
    return loaded;
}

}  // namespace gantrel
