#pragma once
// The text of one log pane, kept as it arrives: UTF-8 in chunks of 1 MiB,
// with an index of line starts and a coarse index of UTF-16 positions, so
// that a log of many megabytes costs little more memory than its bytes and
// any line or character is found without walking the text.
//
// With a cap set, the store keeps only the newest text: once it holds more
// than the cap and a whole chunk besides, the oldest chunks go, and the text
// then begins at the first line that starts in what is left. Offsets, lines
// and segments are then counted from that new beginning; dropped() tells
// how far everything moved, so that who keeps a position can follow.
//
// Offsets are byte offsets into the text. Lines are separated by "\n" (the
// text holds no other line break); "a\nb\n" has three lines, the last one
// empty. A line longer than kSegment bytes is cut into segments of about
// that size, each shown and laid out on its own, so that no single line
// costs more than its visible part.

#include <QString>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "logs/store/lineindex.h"
#include "logs/store/mappedchunk.h"

namespace gantrel {

class LogStore {
public:
    static constexpr std::int64_t kChunk = kChunkBytes;
    static constexpr std::int64_t kSegment = 4096;
    // How far back from its nominal place a segment boundary looks for a
    // blank, so that long lines of words break between words.
    static constexpr std::int64_t kSegmentSlack = 256;
    static constexpr std::int64_t kUtf16Block = 64 * 1024;

    LogStore();
    ~LogStore();
    LogStore(const LogStore&) = delete;
    LogStore& operator=(const LogStore&) = delete;

    // Adds text at the end: valid UTF-8 whose only line break is "\n", as
    // LogText gives it.
    void append(std::string_view utf8);
    // Empties the store. Its memory is given back by releaseRetired(), a
    // few chunks at a time, so that clearing a large pane never holds up
    // the window; text added meanwhile reuses those chunks.
    void clear();
    // Frees up to `chunks` of the chunks cleared away; true while some remain.
    bool releaseRetired(int chunks);
    // The mark taken at the start of a poll; cutToMark() removes what was
    // added since. Clearing moves the mark to 0.
    void setMark() { mark_ = end_; }
    void cutToMark();
    std::int64_t mark() const { return std::max<std::int64_t>(mark_ - begin_, 0); }
    // Changes whenever text is removed (clear, cut), never on append nor
    // when the oldest text is dropped for the cap.
    std::uint64_t generation() const { return generation_; }

    // The most bytes kept besides the chunk being dropped next; 0 for no cap.
    void setCap(std::int64_t bytes);
    std::int64_t cap() const { return cap_; }
    // What has been dropped from the front for the cap since the store was
    // made, counted in each unit that positions are given in. Only grows.
    struct Dropped {
        std::int64_t bytes = 0;
        std::int64_t units = 0;  // UTF-16
        std::int64_t lines = 0;
        std::int64_t segments = 0;
    };
    const Dropped& dropped() const { return dropped_; }
    // Whether text was dropped for the cap since the last clear.
    bool droppedSinceClear() const { return droppedSinceClear_; }

    std::int64_t size() const { return end_ - begin_; }
    bool empty() const { return end_ == begin_; }
    // Bytes held for the text and its indexes.
    std::int64_t memoryUsed() const;

    // Lines: at least one (an empty store holds one empty line).
    std::int64_t lineCount() const { return lineStarts_.size() - firstLine_; }
    std::int64_t lineStart(std::int64_t line) const {
        // The first line may have begun in a dropped chunk.
        return std::max<std::int64_t>(lineStarts_[line + firstLine_] - begin_, 0);
    }
    // The offset of the line's "\n", or size() for the last line.
    std::int64_t lineEnd(std::int64_t line) const;
    std::int64_t lineAt(std::int64_t offset) const;

    // UTF-16 positions, as text() would number them.
    std::int64_t utf16Size() const { return utf16Size_ - utf16Begin_; }
    std::int64_t utf16At(std::int64_t offset) const;
    // UTF-16 units of the text from `from` to `to`.
    std::int64_t utf16Between(std::int64_t from, std::int64_t to) const;
    // The start of the character that holds UTF-16 position `units`.
    std::int64_t offsetAtUtf16(std::int64_t units) const;

    char byteAt(std::int64_t offset) const {
        const std::int64_t at = offset + begin_ - base_;
        return chunks_[std::size_t(at / kChunk)][std::size_t(at % kChunk)];
    }
    // The start of the character that holds byte `offset`.
    std::int64_t charStart(std::int64_t offset) const;
    // The bytes from `from` up to the end of its chunk or `to`, whichever
    // comes first: the text without copying it.
    std::string_view piece(std::int64_t from, std::int64_t to) const;
    std::string bytes(std::int64_t from, std::int64_t to) const;
    QString text(std::int64_t from, std::int64_t to) const;
    QString text() const { return text(0, size()); }

    // Segments, numbered through the whole text: line by line, one for a
    // line of up to kSegment bytes, more for a longer one.
    struct Segment {
        std::int64_t line = 0;
        std::int64_t index = 0;  // within the line
        std::int64_t begin = 0;
        std::int64_t end = 0;
        bool lastOfLine = true;
    };
    std::int64_t segmentCount() const;
    Segment segment(std::int64_t number) const;
    // The segment that shows byte `offset`; an offset at a segment boundary
    // belongs to the segment that begins there.
    std::int64_t segmentAt(std::int64_t offset) const;
    std::int64_t firstSegmentOf(std::int64_t line) const;

private:
    // A line of more than one segment; `before` counts the extra segments of
    // all long lines ahead of it.
    struct LongLine {
        std::int64_t line;
        std::int64_t before;
        std::int64_t extra;
    };

    static std::int64_t extraSegments(std::int64_t length) {
        return length > 0 ? (length - 1) / kSegment : 0;
    }
    std::int64_t boundary(std::int64_t line, std::int64_t index) const;
    void noteLength(std::int64_t line);
    // UTF-16 units before absolute byte `at`.
    std::int64_t unitsBefore(std::int64_t at) const;
    // The bytes from absolute `from` up to the end of its chunk or `to`.
    std::string_view pieceAt(std::int64_t from, std::int64_t to) const;
    // Drops the oldest chunks while more than the cap would still be left.
    void trim();
    const LongLine* longLineAtOrBefore(std::int64_t line) const;

    // Inside, bytes are numbered from the first byte the store ever held
    // (since the last clear): chunks_[0] holds the bytes from base_, the
    // text runs from begin_ to end_.
    std::vector<MappedChunk> chunks_;
    std::vector<MappedChunk> retired_;
    std::int64_t base_ = 0;
    std::int64_t begin_ = 0;
    std::int64_t end_ = 0;
    std::int64_t mark_ = 0;
    std::uint64_t generation_ = 0;
    std::int64_t cap_ = 0;
    Dropped dropped_;
    bool droppedSinceClear_ = false;
    // Line starts in the same numbering; the text's first line is entry firstLine_.
    LineIndex lineStarts_;
    std::int64_t firstLine_ = 0;
    // UTF-16 units before the start of each block of kUtf16Block bytes from
    // base_, counted like the bytes; utf16Begin_ is the count at begin_.
    std::vector<std::int64_t> utf16Blocks_;
    std::int64_t utf16Size_ = 0;
    std::int64_t utf16Begin_ = 0;
    // Lines as the text numbers them (from begin_).
    std::vector<LongLine> long_;
};

}  // namespace gantrel
