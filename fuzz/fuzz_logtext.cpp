// Log bytes come from the device in pieces cut wherever a block or a poll
// ended. Whatever the bytes and however they are cut, the text must be the
// same, valid UTF-8 with LF breaks only, and the store that keeps it must
// answer every question about lines, positions and segments consistently.
//
// Input: one byte giving the number of cuts (low three bits), that many
// bytes placing them, then the log bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "logs/store/logstore.h"
#include "logs/store/logtext.h"

namespace {

using gantrel::LogStore;
using gantrel::LogText;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

std::string decode(const std::vector<std::string_view>& pieces, std::size_t* held) {
    LogText t;
    std::string out;
    for (const auto p : pieces) t.feed(p, out);
    *held = t.held();
    return out;
}

std::vector<std::string_view> cut(std::string_view bytes, const std::vector<std::size_t>& at) {
    std::vector<std::string_view> pieces;
    std::size_t from = 0;
    for (const std::size_t c : at) {
        pieces.push_back(bytes.substr(from, c - from));
        from = c;
    }
    pieces.push_back(bytes.substr(from));
    return pieces;
}

void checkStore(const LogStore& s, const std::string& text) {
    check(s.size() == std::int64_t(text.size()), "store size");
    check(s.bytes(0, s.size()) == text, "store bytes");
    check(s.utf16Size() == gantrel::decodeUtf8(text).size(), "UTF-16 size");
    check(s.lineCount() == std::int64_t(std::count(text.begin(), text.end(), '\n')) + 1, "line count");
    // Lines, positions and segments at a sample of offsets.
    const std::int64_t step = std::max<std::int64_t>(1, s.size() / 64);
    for (std::int64_t o = 0; o <= s.size(); o += step) {
        const std::int64_t line = s.lineAt(o);
        check(s.lineStart(line) <= o && o <= s.lineEnd(line), "line of an offset");
        const std::int64_t start = s.charStart(o);
        check(s.offsetAtUtf16(s.utf16At(start)) == start, "UTF-16 round trip");
        check(s.utf16Between(0, start) == s.utf16At(start), "UTF-16 between");
        const LogStore::Segment seg = s.segment(s.segmentAt(o));
        check(seg.line == line && seg.begin <= o && (o < seg.end || (o == seg.end && seg.lastOfLine)),
              "segment of an offset");
    }
    std::int64_t lines = 0;
    for (std::int64_t n = 0, previousEnd = 0; n < s.segmentCount(); ++n) {
        const LogStore::Segment seg = s.segment(n);
        check(seg.begin < seg.end || seg.lastOfLine, "empty segment inside a line");
        check(seg.index == 0 ? seg.begin == s.lineStart(seg.line) : seg.begin == previousEnd, "segment gap");
        check(seg.end - seg.begin <= LogStore::kSegment + LogStore::kSegmentSlack, "segment too long");
        check(seg.begin == s.size() || gantrel::isCharStart(text[std::size_t(seg.begin)]), "segment cuts a character");
        lines += seg.lastOfLine;
        previousEnd = seg.end;
    }
    check(lines == s.lineCount(), "segments per line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t cuts = std::min<std::size_t>(data[0] & 7, size - 1);
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1 + cuts, size - 1 - cuts);
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < cuts; ++i) at.push_back(bytes.size() * data[1 + i] / 256);
    std::sort(at.begin(), at.end());

    std::size_t wholeHeld = 0;
    const std::string whole = decode({bytes}, &wholeHeld);
    std::size_t held = 0;
    check(decode(cut(bytes, at), &held) == whole && held == wholeHeld, "a split changed the text");
    std::vector<std::size_t> every;
    for (std::size_t i = 1; i < bytes.size(); ++i) every.push_back(i);
    check(decode(cut(bytes, every), &held) == whole && held == wholeHeld, "byte by byte changed the text");

    // Valid UTF-8 (a round trip through UTF-16 keeps it), LF breaks only,
    // and what waits is a CR, the start of a character, or a control
    // sequence not ended yet (ESC first, shorter than the longest one).
    check(gantrel::decodeUtf8(whole).toUtf8() == QByteArray::fromStdString(whole), "not valid UTF-8");
    check(whole.find('\r') == std::string::npos, "CR in the text");
    const std::string_view tail = bytes.substr(bytes.size() - wholeHeld);
    check(wholeHeld == 0 || tail == "\r" || gantrel::incompleteUtf8Tail(bytes) == wholeHeld ||
              (tail[0] == '\x1b' && wholeHeld < gantrel::kMaxControlSequence),
          "odd tail held");

    // The store, fed the text in the same pieces, then cut back to a mark.
    LogStore store;
    const auto pieces = cut(whole, [&] {
        std::vector<std::size_t> c;
        // The store is given whole characters, as LogText hands them out.
        for (const std::size_t a : at) {
            std::size_t p = whole.size() * a / std::max<std::size_t>(1, bytes.size());
            while (p > 0 && p < whole.size() && !gantrel::isCharStart(whole[p])) --p;
            c.push_back(p);
        }
        return c;
    }());
    const std::size_t markAfter = pieces.size() / 2;
    std::string kept;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i == markAfter) {
            store.setMark();
            kept = store.bytes(0, store.size());
        }
        store.append(pieces[i]);
    }
    checkStore(store, whole);
    store.cutToMark();
    checkStore(store, kept);
    store.append(whole);
    checkStore(store, kept + whole);
    store.clear();
    checkStore(store, "");
    return 0;
}
