#pragma once
// The first argument of plcupload: a file's whole content as one gzip stream.
//
// The content is read in slices and compressed into one buffer reserved once
// at the bound of its compressed size, so the content itself is never whole
// in memory; ServiceClient then sends the buffer without encoding it up
// front. An upload of N bytes thus needs about N bytes at its peak (less
// when the file compresses), never N plus its copies.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace gantrel {

// Reads up to `max` bytes into `buffer` and returns how many; 0 at the end.
// A read error is the reader's to throw; it passes through.
using SliceReader = std::function<std::size_t(char* buffer, std::size_t max)>;

// The gzip stream (gzip wrapper, default level) of the `size` bytes that
// `read` delivers. A source that ends early gives what it had; one that has
// more is read no further. Throws std::bad_alloc when memory runs out and
// std::runtime_error when the compressor fails.
std::string gzipSlices(std::uint64_t size, const SliceReader& read);

}  // namespace gantrel
