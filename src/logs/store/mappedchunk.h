#pragma once
// Memory of a log pane in blocks of 1 MiB taken straight from the system
// where it can: freeing a block gives it back at once, whatever the
// allocator would keep, so "Clear screen" returns what a large log took.
// Untouched pages of a block cost nothing.

#include <cstdint>
#include <memory>

namespace gantrel {

inline constexpr std::int64_t kChunkBytes = std::int64_t(1) << 20;

struct ChunkFree {
    void operator()(char* chunk) const noexcept;
};
using MappedChunk = std::unique_ptr<char[], ChunkFree>;

// A block of kChunkBytes; throws std::bad_alloc when there is no memory.
MappedChunk newChunk();

}  // namespace gantrel
