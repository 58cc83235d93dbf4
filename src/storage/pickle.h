#pragma once
// The restricted stored-object codec: reads protocols 0 to 4 of plain data,
// writes protocol 3. Anything that would look up a global, call, build or
// instantiate an object is refused whole, with no partial value.
//
// Reading stops at the STOP opcode; bytes after it are ignored, as the
// runtime ignores them. Besides the opcodes outside plain data, the reader
// refuses: truncated data, lengths beyond the data, unknown opcodes, stack
// underflow, missing marks, bad memo references, unhashable dictionary keys,
// text that is not valid UTF-8 (or, for the old STRING forms, not ASCII),
// protocol-0 numbers in other than plain decimal notation, nesting deeper
// than kPickleMaxDepth, a shared container that is changed after it was
// shared (which is how recursive structures are built), a value that would
// unfold into more than kPickleMaxWeight (shared parts counted each time
// they are reached), and shared texts, byte strings or big integers that
// would be copied into far more memory than the input holds.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "storage/pyvalue.h"

namespace gantrel {

class PickleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Deepest nesting of lists, tuples and dictionaries read or written.
inline constexpr std::size_t kPickleMaxDepth = 10000;
// Most a value read may unfold into: one per value plus one per eight bytes
// of text, byte string or big integer, shared parts counted each time they
// are reached. The same for every input size, so that whatever was read is
// read again from what the writer makes of it.
inline constexpr std::uint64_t kPickleMaxWeight = std::uint64_t{1} << 26;

PyValue pickleLoads(std::string_view data);   // throws PickleError
// Protocol 3. A list, tuple or dictionary shared by several parts of the
// value is written once and referred to after that, so the output stays
// about as large as the value is in memory. Throws PickleError on a value it
// cannot write so that the runtime reads it back equal: nesting deeper than
// kPickleMaxDepth (which also catches a value that contains itself), text
// that is not UTF-8, or a text or byte string of 4 GiB or more.
std::string pickleDumps(const PyValue& value);

}  // namespace gantrel
