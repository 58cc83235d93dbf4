/*
 * A byte buffer that grows by append or by reserveTail/commit pairs and gives its content out as a
 * std::string. After expect(), it writes into a string of the expected size while writes fit. The
 * first write that does not fit moves the content into a block of its own: mapped pages that
 * mremap may move as they grow on Linux, or heap memory elsewhere and under AddressSanitizer.
 * take() copies that block into a string in slices, freeing copied pages as it goes.
 */
#include "service/growbuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GANTREL_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define GANTREL_ASAN 1
#endif

// Pages of our own where the system can move them; under AddressSanitizer
// plain heap blocks instead, so that the sanitizer sees every access.
#if defined(__linux__) && !defined(GANTREL_ASAN)
#define GANTREL_REMAP 1
#endif
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace gantrel {

namespace {

constexpr std::size_t kFirstCapacity = 64 * 1024;

// Below this, huge pages are not worth asking for.
constexpr std::size_t kHugePage = 2 << 20;

#if defined(__linux__)
std::size_t pageSize() {
    static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}
#endif

#ifdef GANTREL_REMAP
// Copied at a time by take(); each slice's pages are released before the next.
constexpr std::size_t kTakeSlice = kHugePage;

std::size_t roundToPages(std::size_t n) {
    const std::size_t page = pageSize();
    return (n + page - 1) / page * page;
}
#endif

}  // namespace

// madvise needs whole pages, so the range is trimmed inward: the start is rounded up and the end
// rounded down, and a range with no whole page is skipped.
void adviseHugePages(void* p, std::size_t n) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (n < kHugePage) return;
    const std::size_t page = pageSize();
    const auto from = (reinterpret_cast<std::uintptr_t>(p) + page - 1) / page * page;
    const auto to = (reinterpret_cast<std::uintptr_t>(p) + n) / page * page;
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)p;
    (void)n;
#endif
}

GrowBuffer::~GrowBuffer() { clear(); }

void GrowBuffer::swap(GrowBuffer& other) noexcept {
    std::swap(inString_, other.inString_);
    string_.swap(other.string_);
    std::swap(slice_, other.slice_);
    std::swap(sliceSize_, other.sliceSize_);
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
}

void GrowBuffer::clear() {
    if (data_) {
#ifdef GANTREL_REMAP
        // The mapping length is capacity_, which was rounded to whole pages when mapped.
        munmap(data_, capacity_);
#else
        std::free(data_);
#endif
    }
    data_ = nullptr;
    size_ = capacity_ = 0;
    inString_ = false;
    // Swapping with an empty string frees its capacity, which clear() alone on a string would
    // keep.
    std::string().swap(string_);
}

void GrowBuffer::expect(std::size_t capacity) {
    clear();
    string_.reserve(capacity);
    adviseHugePages(string_.data(), string_.capacity());
    inString_ = true;
}

void GrowBuffer::leaveString() {
    inString_ = false;
    std::string content;
    content.swap(string_);
    append(content.data(), content.size());
}

// In string mode, the caller writes into the scratch slice_ and commit() appends it to string_.
// slice_ only grows, so repeated small reservations reuse it.
char* GrowBuffer::reserveTail(std::size_t n) {
    if (inString_) {
        if (n <= string_.capacity() - string_.size()) {
            if (n > sliceSize_) {
                slice_.reset(new char[n]);
                sliceSize_ = n;
            }
            return slice_.get();
        }
        leaveString();
    }
    if (n > capacity_ - size_) {
        // Keeps size_ + n below half of SIZE_MAX, so want and the doubling below cannot overflow.
        if (n > static_cast<std::size_t>(-1) / 2 - size_) throw std::bad_alloc();
        // E.g. an empty buffer reserving 10 bytes gets 64 KiB; later growth at least doubles.
        std::size_t want = std::max({size_ + n, capacity_ * 2, kFirstCapacity});
#ifdef GANTREL_REMAP
        want = roundToPages(want);
        void* p = data_ ? mremap(data_, capacity_, want, MREMAP_MAYMOVE)
                        : mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
#else
        void* p = std::realloc(data_, want);
        if (!p) throw std::bad_alloc();
#endif
        data_ = static_cast<char*>(p);
        capacity_ = want;
        adviseHugePages(data_, capacity_);
    }
    return data_ + size_;
}

// n must not exceed the n of the reserveTail just before it, and no other write may come between
// them.
void GrowBuffer::commit(std::size_t n) {
    if (inString_)
        string_.append(slice_.get(), n);
    else
        size_ += n;
}

void GrowBuffer::append(const char* p, std::size_t n) {
    if (n == 0) return;
    if (inString_ && n <= string_.capacity() - string_.size()) {
        string_.append(p, n);
        return;
    }
    // Here reserveTail has left string mode (a write that fits was taken above), so size_ is
    // advanced directly.
    std::memcpy(reserveTail(n), p, n);
    size_ += n;
}

std::string GrowBuffer::take() {
    if (inString_) {
        std::string out;
        out.swap(string_);
        clear();
        return out;
    }
    std::string out;
    out.reserve(size_);  // fresh pages: they cost memory only as they are written
    adviseHugePages(out.data(), out.capacity());
#ifdef GANTREL_REMAP
    const std::size_t page = pageSize();
    char* mapped = data_;  // start of what is still mapped
    // Copies 2 MiB at a time, then unmaps every whole page below done. With 4096-byte pages, after
    // the first slice pages up to data_ + 2 MiB are released, so the copy and the block never both
    // hold everything.
    for (std::size_t done = 0; done < size_;) {
        const std::size_t k = std::min(kTakeSlice, size_ - done);
        out.append(data_ + done, k);
        done += k;
        char* copied = data_ + done / page * page;
        if (copied > mapped) {
            munmap(mapped, static_cast<std::size_t>(copied - mapped));
            mapped = copied;
        }
    }
    // Releases the pages still mapped, including unused capacity past size_.
    if (data_) munmap(mapped, static_cast<std::size_t>(data_ + capacity_ - mapped));
    data_ = nullptr;
    size_ = capacity_ = 0;
#else
    // With data_ null, size_ is 0, and "" gives append a valid pointer.
    out.append(data_ ? data_ : "", size_);
    clear();
#endif
    return out;
}

}  // namespace gantrel
