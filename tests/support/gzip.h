#pragma once
// Unpacks what a test's code under test compressed, strictly: exactly one
// gzip stream and nothing after it, or the test fails.

#include <QByteArray>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <zlib.h>

namespace gantrel::test {

inline std::string gunzip(std::string_view gz) {
    z_stream zs{};
    EXPECT_EQ(inflateInit2(&zs, 15 + 16), Z_OK);
    std::string out;
    char buffer[1 << 16];
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
    zs.avail_in = static_cast<uInt>(gz.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = sizeof buffer;
        rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - zs.avail_out);
    }
    EXPECT_EQ(rc, Z_STREAM_END);
    EXPECT_EQ(zs.avail_in, 0u) << "trailing bytes after the gzip stream";
    inflateEnd(&zs);
    return out;
}

inline QByteArray gunzip(const QByteArray& gz) {
    const std::string out = gunzip(std::string_view(gz.constData(), static_cast<std::size_t>(gz.size())));
    return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

}  // namespace gantrel::test
