/*
 * Hands out and frees the fixed 1 MiB blocks: anonymous private mappings on Unix-like systems,
 * new[] elsewhere, so ChunkFree must release each block the same way newChunk got it.
 */
#include "logs/store/mappedchunk.h"

#include <new>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#define GANTREL_MAPPED_CHUNKS 1
#endif

namespace gantrel {

MappedChunk newChunk() {
#ifdef GANTREL_MAPPED_CHUNKS
    void* p = mmap(nullptr, std::size_t(kChunkBytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap signals failure with MAP_FAILED, not null, so it is turned into the std::bad_alloc the
    // header promises.
    if (p == MAP_FAILED) throw std::bad_alloc();
    return MappedChunk(static_cast<char*>(p));
#else
    // Elsewhere blocks this large come from the system as well.
    return MappedChunk(new char[std::size_t(kChunkBytes)]);
#endif
}

void ChunkFree::operator()(char* chunk) const noexcept {
#ifdef GANTREL_MAPPED_CHUNKS
    // munmap is given the same length the mapping was made with.
    munmap(chunk, std::size_t(kChunkBytes));
#else
    delete[] chunk;
#endif
}

}  // namespace gantrel
