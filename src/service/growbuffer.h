#pragma once
// A byte buffer for a reply whose size is known only once it has arrived.
//
// When its size can be foreseen (an announced length), the content is built
// in place in a string reserved for it, and take() hands that string over
// without a copy. Otherwise, and once content outgrows that string, it lives
// in pages of its own that grow by remapping instead of copying, so growing
// never holds an old and a new block at once, and take() copies it into a
// string releasing each slice as soon as it is copied. Either way a reply of
// N bytes costs little more than N bytes of memory at any moment.

#include <cstddef>
#include <memory>
#include <string>

namespace gantrel {

class GrowBuffer {
public:
    GrowBuffer() = default;
    ~GrowBuffer();
    GrowBuffer(const GrowBuffer&) = delete;
    GrowBuffer& operator=(const GrowBuffer&) = delete;
    void swap(GrowBuffer& other) noexcept;

    // On an empty buffer: builds the content in a string of this capacity
    // for as long as it fits. Throws std::bad_alloc.
    void expect(std::size_t capacity);

    const char* data() const { return inString_ ? string_.data() : data_; }
    std::size_t size() const { return inString_ ? string_.size() : size_; }

    // Room for `n` more bytes, to be counted by commit(); throws
    // std::bad_alloc.
    char* reserveTail(std::size_t n);
    // Counts `n` bytes written at reserveTail() as content.
    void commit(std::size_t n);
    void append(const char* p, std::size_t n);

    // The content as a string; the buffer is empty afterwards.
    std::string take();
    void clear();

private:
    void leaveString();

    // In place: the content and a small slice that reserveTail() lends.
    bool inString_ = false;
    std::string string_;
    std::unique_ptr<char[]> slice_;
    std::size_t sliceSize_ = 0;
    // Pages of its own.
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Asks the system to back the whole pages inside [p, p + n) with huge pages
// where it can. A buffer of many megabytes that is written once then costs
// a few page faults instead of thousands, which on some virtual machines is
// most of the time a large transfer takes. Only a hint: contents stay, and
// where huge pages are not to be had nothing changes.
void adviseHugePages(void* p, std::size_t n);

}  // namespace gantrel
