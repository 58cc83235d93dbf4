// Libraries opened when first needed: what is found is bound and callable,
// and what is not is named in the error rather than crashing a caller.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dynload/sharedlibrary.h"

using namespace gantrel;

namespace {

// zlib is there wherever Qt is.
constexpr const char* kPresent = "libz.so.1";
using VersionFn = const char* (*)();

// One bind attempt: errorNames is empty for the found case and otherwise a text the error must
// contain.
struct BindCase {
    const char* soname;
    const char* symbol;
    bool found;
    const char* errorNames;  // a text the error must hold when not found
};

TEST(SharedLibrary, BindsWhatIsThereAndNamesWhatIsNot) {
    // Present library and symbol, present library with a missing symbol, and a missing library.
    const BindCase cases[] = {
        {kPresent, "zlibVersion", true, ""},
        {kPresent, "gantrel_no_such_function", false, "gantrel_no_such_function"},
        {"libgantrel-no-such-library.so.7", "zlibVersion", false,
         "libgantrel-no-such-library.so.7"},
    };
    for (const BindCase& c : cases) {
        SCOPED_TRACE(std::string(c.soname) + " " + c.symbol);
        SharedLibrary lib(c.soname);
        VersionFn fn = nullptr;
        // bind writes the resolved address into fn and leaves it null when the library or the
        // symbol is missing.
        lib.bind(fn, c.symbol);
        if (c.found) {
            ASSERT_NE(fn, nullptr);
            EXPECT_TRUE(lib.error().empty()) << lib.error();
            // Calling through the pointer proves it is the real function: zlibVersion returns a
            // non-empty text.
            EXPECT_GT(std::strlen(fn()), 0u);
        } else {
            EXPECT_EQ(fn, nullptr);
            EXPECT_NE(lib.error().find(c.errorNames), std::string::npos) << lib.error();
        }
    }
}

// A later success does not clear the first failure, and a later failure does not replace it.
TEST(SharedLibrary, TheFirstFailureIsKept) {
    SharedLibrary lib(kPresent);
    VersionFn missing = nullptr, present = nullptr, alsoMissing = nullptr;
    lib.bind(missing, "gantrel_first_missing");
    lib.bind(present, "zlibVersion");
    lib.bind(alsoMissing, "gantrel_second_missing");
    EXPECT_NE(present, nullptr);
    EXPECT_NE(lib.error().find("gantrel_first_missing"), std::string::npos) << lib.error();
    EXPECT_EQ(lib.error().find("gantrel_second_missing"), std::string::npos) << lib.error();
}

struct ZlibApi {
    VersionFn version = nullptr;
};

// loadLibrary runs the given binder on an opened library and returns the filled table together
// with any error.
TEST(SharedLibrary, LoadLibraryFillsTheTableOrSaysWhy) {
    const auto bindVersion = [](SharedLibrary& lib, ZlibApi& api) {
        lib.bind(api.version, "zlibVersion");
    };
    const LoadedLibrary<ZlibApi> there = loadLibrary<ZlibApi>(kPresent, bindVersion);
    EXPECT_TRUE(there.error.empty()) << there.error;
    ASSERT_NE(there.api.version, nullptr);
    EXPECT_GT(std::strlen(there.api.version()), 0u);

    // With no library the table keeps its default null pointer and the error names the library.
    const LoadedLibrary<ZlibApi> absent =
        loadLibrary<ZlibApi>("libgantrel-no-such-library.so.7", bindVersion);
    EXPECT_EQ(absent.api.version, nullptr);
    EXPECT_NE(absent.error.find("libgantrel-no-such-library.so.7"), std::string::npos)
        << absent.error;
}

}  // namespace
