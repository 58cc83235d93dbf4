#pragma once
// The start offsets of a log's lines, in ascending order, kept in pages of
// 1 MiB: growing never copies what is there (no doubling spike in memory),
// and clearing gives every page back. Entries keep their numbers when the
// oldest ones are dropped, so that dropping never rewrites the index.

#include <cstdint>
#include <vector>

#include "logs/store/mappedchunk.h"

namespace gantrel {

class LineIndex {
public:
    static constexpr std::int64_t kPerPage = kChunkBytes / std::int64_t(sizeof(std::int64_t));

    void push_back(std::int64_t start);
    std::int64_t operator[](std::int64_t i) const { return page(i)[i % kPerPage]; }
    std::int64_t size() const { return size_; }
    std::int64_t back() const { return (*this)[size_ - 1]; }
    // Keeps the first `n` entries.
    void truncate(std::int64_t n);
    // Entries before `n` are no longer asked for: the pages that hold only
    // such entries are freed. Numbers and size() stay as they were.
    void dropFront(std::int64_t n);
    // Removes every entry; the pages go to `retired` when given, else are freed.
    void clear(std::vector<MappedChunk>* retired = nullptr);
    // The index of the first entry greater than `value`, or size().
    std::int64_t upperBound(std::int64_t value) const;
    std::int64_t memoryUsed() const;

private:
    const std::int64_t* page(std::int64_t i) const {
        return reinterpret_cast<const std::int64_t*>(pages_[std::size_t(i / kPerPage - pagesDropped_)].get());
    }

    std::vector<MappedChunk> pages_;
    std::int64_t size_ = 0;
    std::int64_t pagesDropped_ = 0;  // pages freed from the front
};

}  // namespace gantrel
