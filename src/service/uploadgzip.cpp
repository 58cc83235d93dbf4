#include "service/uploadgzip.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <zlib.h>

#include "service/growbuffer.h"

namespace gantrel {

namespace {

constexpr std::size_t kReadSlice = 1 << 20;
constexpr std::size_t kOutSlice = 1 << 16;

}  // namespace

std::string gzipSlices(std::uint64_t size, const SliceReader& read) {
    z_stream zs{};
    // 15 window bits plus 16: the gzip wrapper, not a bare zlib stream.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("gzip: cannot start the compressor");
    struct End {
        z_stream* zs;
        ~End() { deflateEnd(zs); }
    } end{&zs};

    std::string out;
    // Reserved, not filled: the pages cost memory only as the stream is
    // written into them, and the stream never outgrows its bound.
    out.reserve(static_cast<std::size_t>(deflateBound(&zs, static_cast<uLong>(size))) + 32);
    adviseHugePages(out.data(), out.capacity());
    const std::unique_ptr<char[]> in(new char[kReadSlice]);
    const std::unique_ptr<char[]> slice(new char[kOutSlice]);
    std::uint64_t left = size;
    int flush = Z_NO_FLUSH;
    while (flush != Z_FINISH) {
        std::size_t got = 0;
        if (left > 0) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kReadSlice));
            got = std::min(read(in.get(), want), want);
            left = got == 0 ? 0 : left - got;
        }
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        zs.next_in = reinterpret_cast<Bytef*>(in.get());
        zs.avail_in = static_cast<uInt>(got);
        do {
            zs.next_out = reinterpret_cast<Bytef*>(slice.get());
            zs.avail_out = kOutSlice;
            const int rc = deflate(&zs, flush);
            if (rc == Z_STREAM_ERROR) throw std::runtime_error("gzip: compression failed");
            out.append(slice.get(), kOutSlice - zs.avail_out);
        } while (zs.avail_out == 0);
    }
    // A file that compressed well leaves most of the reservation unused.
    if (out.size() < out.capacity() / 2) {
        try {
            out.shrink_to_fit();
        } catch (const std::bad_alloc&) {
        }
    }
    return out;
}

}  // namespace gantrel
