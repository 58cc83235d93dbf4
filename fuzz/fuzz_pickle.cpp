// Stored objects come from the device and from settings files: whatever the
// bytes, the reader either refuses them with PickleError or returns a value
// that writes and reads back equal.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "storage/pickle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    gantrel::PyValue value;
    try {
        value = gantrel::pickleLoads(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const gantrel::PickleError&) {
        return 0;
    }
    std::string written;
    try {
        written = gantrel::pickleDumps(value);
    } catch (const gantrel::PickleError& e) {
        // Everything read must be writable: the limits are the same both ways.
        std::fprintf(stderr, "read but not written: %s\n", e.what());
        std::abort();
    }
    gantrel::PyValue again;
    try {
        again = gantrel::pickleLoads(written);
    } catch (const gantrel::PickleError& e) {
        std::fprintf(stderr, "own output refused: %s\n", e.what());
        std::abort();
    }
    if (again != value) {
        std::fprintf(stderr, "round trip differs:\n%s\n%s\n", value.repr().c_str(), again.repr().c_str());
        std::abort();
    }
    return 0;
}
