#pragma once
// A byte buffer for a reply whose size is known only once it has arrived.
// It grows by remapping its pages instead of copying them, so growing never
// holds the old and the new block at once, and it hands its content to a
// std::string releasing each slice as soon as it is copied: a reply of N
// bytes costs little more than N bytes of memory at any moment.

#include <cstddef>
#include <string>

namespace gantrel {

class GrowBuffer {
public:
    GrowBuffer() = default;
    ~GrowBuffer();
    GrowBuffer(const GrowBuffer&) = delete;
    GrowBuffer& operator=(const GrowBuffer&) = delete;
    void swap(GrowBuffer& other) noexcept;

    const char* data() const { return data_; }
    std::size_t size() const { return size_; }

    // Room for `n` more bytes after the content; throws std::bad_alloc.
    char* reserveTail(std::size_t n);
    // Counts `n` bytes written at reserveTail() as content.
    void commit(std::size_t n) { size_ += n; }
    void append(const char* p, std::size_t n);

    // The content as a string; the buffer is empty afterwards.
    std::string take();
    void clear();

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace gantrel
