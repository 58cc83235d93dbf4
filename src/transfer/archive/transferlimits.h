#pragma once
// The bounds every transfer holds to, in one place.

#include <cstdint>

namespace gantrel {

// One file sent to the device, before compression: the most the program
// sends in bounded memory. Both transfer windows refuse a larger file, and
// an archive member larger than this cannot be sent either.
constexpr std::int64_t kMaxUploadFileSize = std::int64_t{1} << 30;

// Everything an archive upload extracts into its temporary folder.
constexpr std::int64_t kMaxExtractedSize = std::int64_t{4} << 30;

// Members of an archive, plus the folders their names make: empty files and
// folders cost nothing against the byte caps, so this bounds the inodes an
// archive can create. A folder walk of an extracted archive never stops at
// its own bound below this.
constexpr std::int64_t kMaxArchiveEntries = 100000;

}  // namespace gantrel
