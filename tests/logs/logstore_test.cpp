// The text store of a pane: lines and positions however the text arrived,
// the poll mark, chunk boundaries, long lines in segments, and memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "logs/store/logstore.h"
#include "logs/store/logtext.h"

namespace gantrel {
namespace {

// Everything the store answers about its text, checked against the text itself.
void expectConsistent(const LogStore& s, const std::string& text) {
    ASSERT_EQ(s.size(), std::int64_t(text.size()));
    EXPECT_EQ(s.bytes(0, s.size()), text);
    EXPECT_EQ(s.text(), decodeUtf8(text));
    std::vector<std::int64_t> starts{0};
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') starts.push_back(std::int64_t(i) + 1);
    ASSERT_EQ(s.lineCount(), std::int64_t(starts.size()));
    for (std::size_t l = 0; l < starts.size(); ++l) {
        EXPECT_EQ(s.lineStart(std::int64_t(l)), starts[l]);
        EXPECT_EQ(s.lineEnd(std::int64_t(l)), l + 1 < starts.size() ? starts[l + 1] - 1 : s.size());
    }
    EXPECT_EQ(s.utf16Size(), utf16Length(text));
}

TEST(LogStore, AppendsCutAnywhereGiveTheSameLines) {
    const std::string text = "first line\n\xC3\xA4\xE2\x82\xAC\xF0\x9F\x99\x82 second\n\nlast, unfinished";
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        SCOPED_TRACE(cut);
        LogStore s;
        s.append(text.substr(0, cut));
        s.append(text.substr(cut));
        expectConsistent(s, text);
    }
}

TEST(LogStore, OffsetsBetweenBytesUtf16AndLineColumn) {
    // One character of each width on two lines: a (1 byte), ä (2), € (3),
    // 🙂 (4 bytes, two UTF-16 units).
    LogStore s;
    s.append("a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x99\x82\nx\xF0\x9F\x99\x82y");
    struct Case {
        std::int64_t offset, units, line, column;
    } cases[] = {
        {0, 0, 0, 0},  {1, 1, 0, 1},  {3, 2, 0, 2},  {6, 3, 0, 3},  {10, 5, 0, 5},  // the line break
        {11, 6, 1, 0}, {12, 7, 1, 1}, {16, 9, 1, 3}, {17, 10, 1, 4},              // the end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(s.utf16At(c.offset), c.units);
        EXPECT_EQ(s.offsetAtUtf16(c.units), c.offset);
        EXPECT_EQ(s.lineAt(c.offset), c.line);
        EXPECT_EQ(s.utf16At(c.offset) - s.utf16At(s.lineStart(c.line)), c.column);
    }
    // Inside a character: its start.
    EXPECT_EQ(s.charStart(8), 6);
    EXPECT_EQ(s.offsetAtUtf16(4), 6);  // second half of the emoji
    EXPECT_EQ(s.offsetAtUtf16(-3), 0);
    EXPECT_EQ(s.offsetAtUtf16(1000), 17);
    EXPECT_EQ(s.text(1, 10), QString::fromUtf8("\xC3\xA4\xE2\x82\xAC\xF0\x9F\x99\x82"));
}

TEST(LogStore, TextAcrossChunkAndIndexBoundaries) {
    // Characters of every width straddle the 1 MiB chunk boundary and the
    // UTF-16 index blocks; positions and copies must not notice.
    const std::string unit = "ab\xC3\xA4\xE2\x82\xAC\xF0\x9F\x99\x82\n";  // 14 bytes
    std::string text;
    while (text.size() < std::size_t(LogStore::kChunk) * 2 + 100) text += unit;
    LogStore s;
    for (std::size_t at = 0; at < text.size(); at += 16384) s.append(text.substr(at, 16384));
    expectConsistent(s, text);
    for (std::int64_t edge : {LogStore::kUtf16Block, LogStore::kChunk, 2 * LogStore::kChunk}) {
        for (std::int64_t at = edge - 5; at <= edge + 5; ++at) {
            const std::int64_t start = s.charStart(at);
            EXPECT_TRUE(isCharStart(text[std::size_t(start)]));
            EXPECT_EQ(s.utf16At(start), utf16Length(std::string_view(text).substr(0, std::size_t(start))));
            EXPECT_EQ(s.offsetAtUtf16(s.utf16At(start)), start);
            EXPECT_EQ(s.bytes(start, start + 30), text.substr(std::size_t(start), 30));
        }
    }
}

TEST(LogStore, CutToMarkTakesBackWhatCameSince) {
    struct Case {
        const char* what;
        std::string before;
        std::vector<std::string> since;
    } cases[] = {
        {"nothing since", "a\nb\n", {}},
        {"within the last line", "a\nbc", {"de", "f"}},
        {"new lines", "a\n", {"b\nc\n", "d"}},
        {"a long line", "x\n", {std::string(3 * LogStore::kSegment, 'L'), "\nnext"}},
        {"past a chunk", std::string(LogStore::kChunk - 3, 'a'), {"\xE2\x82\xAC\n", std::string(100, 'b')}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogStore s;
        s.append(c.before);
        const std::int64_t segments = s.segmentCount();
        const auto generation = s.generation();
        s.setMark();
        for (const auto& p : c.since) s.append(p);
        EXPECT_EQ(s.generation(), generation);  // appending removes nothing
        s.cutToMark();
        expectConsistent(s, c.before);
        EXPECT_EQ(s.segmentCount(), segments);
        EXPECT_EQ(s.generation() != generation, !c.since.empty());
        // And the store goes on as if nothing had been cut.
        s.append("z\n");
        expectConsistent(s, c.before + "z\n");
    }
}

TEST(LogStore, ClearGivesTheMemoryBackAndMovesTheMark) {
    LogStore s;
    const std::int64_t empty = s.memoryUsed();
    std::string lines;
    for (int i = 0; lines.size() < std::size_t(3 * LogStore::kChunk); ++i) lines += "line " + std::to_string(i) + "\n";
    s.append(lines);
    s.setMark();
    EXPECT_GE(s.memoryUsed(), 3 * LogStore::kChunk);
    s.clear();
    EXPECT_EQ(s.mark(), 0);
    expectConsistent(s, "");
    // Given back a few chunks at a time.
    EXPECT_GT(s.memoryUsed(), empty);
    int turns = 0;
    while (s.releaseRetired(1)) ++turns;
    EXPECT_GE(turns, 2);
    EXPECT_EQ(s.memoryUsed(), empty);
    expectConsistent(s, "");
    s.append("after\n");
    s.cutToMark();
    expectConsistent(s, "");
}

TEST(LogStore, LongLinesAreCutIntoSegmentsBetweenWords) {
    std::string words;
    for (int i = 0; words.size() < 10000; ++i) words += "word" + std::to_string(i) + " ";
    const std::string dense(9000, 'x');
    const std::string text = "short\n" + words + "\n" + dense + "\nend";
    LogStore s;
    s.append(text);
    ASSERT_EQ(s.lineCount(), 4);
    // Segments of one line follow each other without gap and hold no more
    // than kSegment bytes; the word line breaks after blanks.
    std::int64_t expected = 0;
    for (std::int64_t line = 0; line < s.lineCount(); ++line) {
        const std::int64_t length = s.lineEnd(line) - s.lineStart(line);
        expected += length > 0 ? (length - 1) / LogStore::kSegment + 1 : 1;
    }
    ASSERT_EQ(s.segmentCount(), expected);
    std::int64_t previousEnd = -1;
    for (std::int64_t n = 0; n < s.segmentCount(); ++n) {
        SCOPED_TRACE(n);
        const LogStore::Segment seg = s.segment(n);
        EXPECT_EQ(s.firstSegmentOf(seg.line) + seg.index, n);
        EXPECT_LE(seg.end - seg.begin, LogStore::kSegment + LogStore::kSegmentSlack);
        if (seg.index > 0) {
            EXPECT_EQ(seg.begin, previousEnd);
            if (seg.line == 1) EXPECT_EQ(s.byteAt(seg.begin - 1), ' ');
        } else {
            EXPECT_EQ(seg.begin, s.lineStart(seg.line));
        }
        EXPECT_EQ(seg.lastOfLine, seg.end == s.lineEnd(seg.line));
        EXPECT_EQ(s.segmentAt(seg.begin), n);
        EXPECT_EQ(s.segmentAt(seg.end - (seg.lastOfLine ? 0 : 1)), n);
        previousEnd = seg.end;
    }
}

TEST(LogStore, LongLinesAreNeverCutInsideACharacterAsDrawn) {
    // A letter with a combining accent, and an emoji with a skin tone, each
    // across the nominal place of a cut.
    const std::string acute = "\xCC\x81", tone = "\xF0\x9F\x8F\xBD";
    struct Case {
        const char* what;
        std::string line;
        std::string split;  // must begin no segment
    } cases[] = {
        {"combining accent", std::string(std::size_t(LogStore::kSegment - 1), 'e') + acute + std::string(5000, 'x'), acute},
        {"emoji modifier", std::string(std::size_t(LogStore::kSegment - 2), 'y') + tone + std::string(5000, 'x'), tone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogStore s;
        s.append(c.line + "\n");
        ASSERT_GT(s.segmentCount(), 2);
        for (std::int64_t n = 1; n < s.segmentCount(); ++n) {
            const LogStore::Segment seg = s.segment(n);
            if (seg.index == 0) continue;
            EXPECT_NE(s.bytes(seg.begin, seg.begin + std::int64_t(c.split.size())), c.split) << "segment " << n;
            EXPECT_EQ(s.segment(n - 1).end, seg.begin);
        }
    }
}

TEST(LogStore, GrowingLastLineKeepsItsEarlierSegments) {
    LogStore s;
    std::string line;
    std::vector<LogStore::Segment> first;
    for (int poll = 0; poll < 100; ++poll) {
        std::string more;
        for (int i = 0; i < 20; ++i) more += "\xE2\x82\xAC" + std::to_string(poll * 20 + i) + " ";
        s.append(more);
        line += more;
        const std::int64_t count = s.segmentCount();
        for (std::size_t k = 0; k < first.size() && std::int64_t(k) + 1 < count; ++k) {
            const LogStore::Segment seg = s.segment(std::int64_t(k));
            EXPECT_EQ(seg.begin, first[k].begin);
            if (!first[k].lastOfLine) EXPECT_EQ(seg.end, first[k].end);
        }
        first.clear();
        for (std::int64_t n = 0; n < count; ++n) first.push_back(s.segment(n));
    }
    EXPECT_GT(s.segmentCount(), 3);
    EXPECT_EQ(s.lineCount(), 1);
}

// Segments cover the text without gap or overlap, a line's last one ending
// at its line break.
void expectSegmentsCover(const LogStore& s) {
    std::int64_t at = 0;
    for (std::int64_t n = 0; n < s.segmentCount(); ++n) {
        const LogStore::Segment seg = s.segment(n);
        ASSERT_EQ(seg.begin, at) << "segment " << n;
        ASSERT_LE(seg.end - seg.begin, LogStore::kSegment) << "segment " << n;
        at = seg.lastOfLine ? seg.end + 1 : seg.end;
        EXPECT_EQ(s.segmentAt(seg.begin), n);
    }
    EXPECT_EQ(at, s.size() + 1);
}

TEST(LogStore, CapDropsWholeOldChunksAndKeepsTheNewestText) {
    const std::int64_t cap = 2 * LogStore::kChunk;
    auto numbered = [](std::size_t bytes) {
        std::string out;
        for (int i = 0; out.size() < bytes; ++i) out += "Zeile " + std::to_string(i) + " \xC3\xA4\xE2\x82\xAC\n";
        return out;
    };
    struct Case {
        const char* what;
        std::string text;
        std::size_t piece;  // appended in pieces of this size
    } cases[] = {
        {"short lines", numbered(std::size_t(7 * LogStore::kChunk + 12345)), 16381},
        {"one line longer than the cap", std::string(std::size_t(5 * LogStore::kChunk), 'x') + "\xE2\x82\xAC", 65536},
        {"a long line across the first kept chunk",
         numbered(std::size_t(LogStore::kChunk)) + std::string(std::size_t(LogStore::kChunk + 777), 'L') + "\n" +
             numbered(std::size_t(2 * LogStore::kChunk)),
         16384},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogStore s;
        s.setCap(cap);
        std::int64_t peak = 0;
        for (std::size_t at = 0; at < c.text.size(); at += c.piece) {
            // Pieces end on whole characters, as the decoder hands them over.
            std::size_t end = std::min(c.text.size(), at + c.piece);
            while (end < c.text.size() && !isCharStart(c.text[end])) ++end;
            s.append(std::string_view(c.text).substr(at, end - at));
            at = end - c.piece;
            if (s.size() >= cap) peak = std::max(peak, s.memoryUsed());
        }
        const auto gone = std::size_t(s.dropped().bytes);
        ASSERT_GT(gone, 0u);
        EXPECT_TRUE(s.droppedSinceClear());
        // The text begins at a line start, or, inside one huge line, at a character.
        if (c.text.substr(gone).find('\n') != std::string::npos)
            EXPECT_EQ(c.text[gone - 1], '\n');
        EXPECT_TRUE(isCharStart(c.text[gone]));
        EXPECT_GE(s.size(), cap - 2 * LogStore::kChunk);
        EXPECT_LE(s.size(), cap + LogStore::kChunk);
        const std::string kept = c.text.substr(gone);
        expectConsistent(s, kept);
        expectSegmentsCover(s);
        const std::string before = c.text.substr(0, gone);
        EXPECT_EQ(s.dropped().units, utf16Length(before));
        EXPECT_EQ(s.dropped().lines, std::int64_t(std::count(before.begin(), before.end(), '\n')));
        for (std::int64_t u : {std::int64_t(0), std::int64_t(1), s.utf16Size() / 2, s.utf16Size()})
            EXPECT_EQ(s.utf16At(s.offsetAtUtf16(u)), u);
        // Memory stays flat once the cap is reached: the dropped chunks are reused.
        EXPECT_LE(s.memoryUsed(), peak);
        EXPECT_LE(s.memoryUsed(), cap + 4 * LogStore::kChunk + 2 * kChunkBytes);

        // A poll cut back after a drop, and clearing, leave a store that goes on as new.
        s.setMark();
        s.append("cut\n");
        s.cutToMark();
        expectConsistent(s, kept);
        s.clear();
        EXPECT_FALSE(s.droppedSinceClear());
        s.append("after\n");
        expectConsistent(s, "after\n");
    }
}

TEST(LogStore, LoweringTheCapDropsAtOnceAndGivesTheMemoryBack) {
    LogStore s;
    std::string text;
    for (int i = 0; text.size() < std::size_t(12 * LogStore::kChunk); ++i) text += "line " + std::to_string(i) + "\n";
    s.append(text);
    EXPECT_EQ(s.dropped().bytes, 0);  // no cap: everything kept
    s.setCap(2 * LogStore::kChunk);
    expectConsistent(s, text.substr(std::size_t(s.dropped().bytes)));
    EXPECT_LE(s.size(), 3 * LogStore::kChunk);
    const std::int64_t before = s.memoryUsed();
    while (s.releaseRetired(1)) {
    }
    // What is left: the kept text and the line index of its short lines,
    // not the twenty-odd MiB that text and index took before.
    EXPECT_LT(s.memoryUsed(), before);
    EXPECT_LE(s.memoryUsed(), 8 * LogStore::kChunk);
}

}  // namespace
}  // namespace gantrel
