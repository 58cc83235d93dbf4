/*
 * Stores line start offsets in pages numbered from the first entry ever pushed: entry i sits in
 * page i / kPerPage - pagesDropped_, so freeing front pages only raises pagesDropped_ and leaves
 * every number and size_ as they were. Pages are added one at a time as size_ fills the last one,
 * and given back whole by truncate, dropFront and clear.
 */
#include "logs/store/lineindex.h"

#include <algorithm>

namespace gantrel {

void LineIndex::push_back(std::int64_t start) {
    if (size_ == (pagesDropped_ + std::int64_t(pages_.size())) * kPerPage) pages_.push_back(newChunk());
    reinterpret_cast<std::int64_t*>(pages_.back().get())[size_ % kPerPage] = start;
    ++size_;
}

void LineIndex::truncate(std::int64_t n) {
    if (n >= size_) return;
    // Entries in freed pages cannot come back, so the size never goes below the first kept page.
    size_ = std::max<std::int64_t>(n, pagesDropped_ * kPerPage);
    pages_.resize(std::size_t((size_ + kPerPage - 1) / kPerPage - pagesDropped_));
}

void LineIndex::dropFront(std::int64_t n) {
    // The page that holds the last entry stays, so that push_back goes on.
    std::size_t whole = 0;
    while (whole + 1 < pages_.size() && (pagesDropped_ + std::int64_t(whole) + 1) * kPerPage <= n) ++whole;
    if (whole == 0) return;
    pages_.erase(pages_.begin(), pages_.begin() + std::ptrdiff_t(whole));
    pagesDropped_ += std::int64_t(whole);
}

void LineIndex::clear(std::vector<MappedChunk>* retired) {
    if (retired)
        for (MappedChunk& p : pages_) retired->push_back(std::move(p));
    std::vector<MappedChunk>().swap(pages_);
    size_ = 0;
    pagesDropped_ = 0;
}

std::int64_t LineIndex::upperBound(std::int64_t value) const {
    // The page whose first entry is the last one not above `value`, then
    // within it.
    std::int64_t lo = 0, hi = std::int64_t(pages_.size());
    while (lo < hi) {
        const std::int64_t mid = (lo + hi) / 2;
        // Only each page's first entry is compared: lo ends as the count of kept pages that start
        // at or below value.
        if ((*this)[(pagesDropped_ + mid) * kPerPage] <= value)
            lo = mid + 1;
        else
            hi = mid;
    }
    // Value lies before every kept entry: the answer is the first kept page's number, which may
    // belong to a line already dropped.
    if (lo == 0) return pagesDropped_ * kPerPage;
    const std::int64_t first = (pagesDropped_ + lo - 1) * kPerPage;
    const std::int64_t* p = page(first);
    const std::int64_t count = std::min(kPerPage, size_ - first);
    return first + (std::upper_bound(p, p + count, value) - p);
}

std::int64_t LineIndex::memoryUsed() const {
    return std::int64_t(pages_.size()) * kChunkBytes + std::int64_t(pages_.capacity() * sizeof(MappedChunk));
}

}  // namespace gantrel
