// An upload's gzip stream made from a file read in slices.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <zlib.h>

#include "service/uploadgzip.h"
#include "support/gzip.h"

using namespace gantrel;

namespace {

using test::gunzip;

// A file's content handed out at most `most` bytes per read.
SliceReader source(const std::string& content, std::size_t most) {
    return [&content, most, at = std::size_t{0}](char* buffer, std::size_t max) mutable {
        const std::size_t n = std::min({max, most, content.size() - at});
        std::copy_n(content.data() + at, n, buffer);
        at += n;
        return n;
    };
}

std::string noise(std::size_t n) {
    std::string s(n, '\0');
    unsigned x = 99;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 23);
    }
    return s;
}

}  // namespace

TEST(UploadGzip, CompressesWhateverTheReadsDeliver) {
    const std::size_t slice = 1 << 20;
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, slice - 1, slice, slice + 1, 3 * slice + 17}) {
        const std::string content = size > 1000 ? noise(size) : std::string(size, 'x');
        for (std::size_t most : {std::size_t{1} << 30, std::size_t{4093}}) {
            if (most < 4096 && size > 2 * slice) continue;  // slow and adds nothing
            EXPECT_EQ(gunzip(gzipSlices(size, source(content, most))), content)
                << size << " bytes, reads of at most " << most;
        }
    }
    // Compressible content ends up far smaller than the room reserved for it.
    const std::string text(4 << 20, 'a');
    const std::string gz = gzipSlices(text.size(), source(text, 1 << 30));
    EXPECT_LT(gz.capacity(), text.size() / 8);
    EXPECT_EQ(gunzip(gz), text);
}

TEST(UploadGzip, FileThatChangesWhileReadIsSentAsFarAsItWasMeantToBe) {
    const std::string content = noise(5000);
    // Shrank after its size was taken: what is there.
    EXPECT_EQ(gunzip(gzipSlices(8000, source(content, 1 << 30))), content);
    // Grew: no more than the size taken.
    EXPECT_EQ(gunzip(gzipSlices(3000, source(content, 1 << 30))), content.substr(0, 3000));
}

TEST(UploadGzip, ReadErrorPassesThrough) {
    int calls = 0;
    auto failing = [&](char* buffer, std::size_t max) -> std::size_t {
        if (++calls == 2) throw std::runtime_error("disk gone");
        std::fill_n(buffer, max, 'z');
        return max;
    };
    EXPECT_THROW(gzipSlices(3 << 20, failing), std::runtime_error);
}
