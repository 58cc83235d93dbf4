#pragma once
// Caps the memory that operator new hands out in a scope: past the cap it
// throws std::bad_alloc, as a machine that runs out of memory would. Tests
// use it to show that a reader stays within a bounded amount of memory
// whatever the input, in any build (address space limits do not mix with
// AddressSanitizer).

#include <cstddef>

namespace gantrel::test {

class MemoryCap {
public:
    explicit MemoryCap(std::size_t bytes);
    ~MemoryCap();
    MemoryCap(const MemoryCap&) = delete;
    MemoryCap& operator=(const MemoryCap&) = delete;

    // Most bytes live at once, above what was live when the cap was set.
    std::size_t peak() const;
};

}  // namespace gantrel::test
