/*
 * Holds a log as UTF-8 bytes in fixed chunks under absolute offsets: base_ is where the first
 * chunk begins, begin_ and end_ bound the kept text, and offsets taken by methods such as text,
 * lineAt and charStart count from begin_. Alongside sit line starts, a running UTF-16 count at
 * each kUtf16Block boundary, and the long lines cut into several segments. append feeds all three
 * and calls trim, which drops whole front chunks under the cap; clear and cutToMark discard text
 * and bump generation_.
 */
#include "logs/store/logstore.h"

#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cstring>

#include "logs/store/logtext.h"

namespace gantrel {

LogStore::LogStore() : utf16Blocks_{0} { lineStarts_.push_back(0); }

LogStore::~LogStore() = default;

void LogStore::append(std::string_view utf8) {
    if (utf8.empty()) return;
    // The last line may grow with this text, so its length is noted again below.
    const std::int64_t firstLine = lineCount() - 1;
    std::size_t done = 0;
    while (done < utf8.size()) {
        const auto chunk = std::size_t((end_ - base_) / kChunk);
        if (chunk == chunks_.size()) {
            if (retired_.empty()) {
                chunks_.push_back(newChunk());
            } else {
                chunks_.push_back(std::move(retired_.back()));
                retired_.pop_back();
            }
        }
        const std::int64_t inChunk = (end_ - base_) % kChunk;
        // One piece never crosses a UTF-16 block, so the index grows block by block.
        const std::int64_t room = kUtf16Block - end_ % kUtf16Block;
        const auto take = std::size_t(std::min<std::int64_t>(room, std::int64_t(utf8.size() - done)));
        char* dest = chunks_[chunk].get() + inChunk;
        std::memcpy(dest, utf8.data() + done, take);
        // Each newline in the copied bytes records the absolute offset just after it as a line
        // start.
        for (const char* p = dest; (p = static_cast<const char*>(std::memchr(p, '\n', std::size_t(dest + take - p))));) {
            ++p;
            lineStarts_.push_back(end_ + (p - dest));
        }
        utf16Size_ += utf16Length(std::string_view(dest, take));
        end_ += std::int64_t(take);
        done += take;
        // A filled block records the running total as the start count of the block that follows,
        // which is how unitsBefore reads it.
        if (end_ % kUtf16Block == 0) utf16Blocks_.push_back(utf16Size_);
    }
    for (std::int64_t line = firstLine; line < lineCount(); ++line) noteLength(line);
    trim();
}

void LogStore::setCap(std::int64_t bytes) {
    // A negative cap becomes zero, which trim treats as no cap at all.
    cap_ = std::max<std::int64_t>(bytes, 0);
    trim();
}

void LogStore::trim() {
    if (cap_ <= 0) return;
    std::size_t drop = 0;
    while (drop + 1 < chunks_.size() && end_ - (base_ + std::int64_t(drop + 1) * kChunk) >= cap_) ++drop;
    if (drop == 0) return;
    const std::int64_t newBase = base_ + std::int64_t(drop) * kChunk;
    // The text now begins at the first line that starts in what is kept;
    // a line longer than all of it begins at its first whole character.
    std::int64_t firstLine = lineStarts_.upperBound(newBase - 1);
    std::int64_t newBegin = 0;
    if (firstLine < lineStarts_.size()) {
        newBegin = lineStarts_[firstLine];
    } else {
        firstLine = lineStarts_.size() - 1;
        newBegin = newBase;
        while (newBegin < end_ && !isCharStart(byteAt(newBegin - begin_))) ++newBegin;
    }
    const std::int64_t lines = firstLine - firstLine_;
    Dropped gone;
    gone.bytes = newBegin - begin_;
    gone.lines = lines;
    gone.segments = segmentAt(newBegin - begin_);
    // Everything in gone is measured before any member moves: segmentAt and unitsBefore still need
    // the old begin_, base_ and block counts.
    const std::int64_t newUnitsBegin = unitsBefore(newBegin);
    gone.units = newUnitsBegin - utf16Begin_;

    // Whole chunks go to be reused by the text that comes next: a pane at
    // its cap neither asks the system for memory nor gives it back.
    for (std::size_t i = 0; i < drop; ++i) retired_.push_back(std::move(chunks_[i]));
    chunks_.erase(chunks_.begin(), chunks_.begin() + std::ptrdiff_t(drop));
    utf16Blocks_.erase(utf16Blocks_.begin(),
                       utf16Blocks_.begin() + std::ptrdiff_t(std::int64_t(drop) * (kChunk / kUtf16Block)));
    base_ = newBase;
    begin_ = newBegin;
    utf16Begin_ = newUnitsBegin;
    firstLine_ = firstLine;
    // Frees the line index pages that hold only lines before the new first line.
    lineStarts_.dropFront(firstLine_);

    // Long lines renumbered; the first may have lost its beginning.
    std::vector<LongLine> kept;
    for (const LongLine& e : long_) {
        if (e.line < lines) continue;
        const std::int64_t line = e.line - lines;
        // The new first line is measured again, since the else branch above may have cut its
        // front; lineStart and lineEnd already use the updated begin_ and firstLine_.
        const std::int64_t extra = line == 0 ? extraSegments(lineEnd(0) - lineStart(0)) : e.extra;
        if (extra == 0) continue;
        const std::int64_t before = kept.empty() ? 0 : kept.back().before + kept.back().extra;
        kept.push_back({line, before, extra});
    }
    long_.swap(kept);

    // These totals only grow, and clear leaves them as they are, so a holder of an earlier total
    // subtracts it to learn how far positions moved.
    dropped_.bytes += gone.bytes;
    dropped_.units += gone.units;
    dropped_.lines += gone.lines;
    dropped_.segments += gone.segments;
    droppedSinceClear_ = true;
}

// Only the last entry of long_ can be this line, since lines are noted in rising order and only
// the last one grows; that entry is updated, or removed once the line fits one segment.
void LogStore::noteLength(std::int64_t line) {
    const std::int64_t extra = extraSegments(lineEnd(line) - lineStart(line));
    if (!long_.empty() && long_.back().line == line) {
        long_.back().extra = extra;
        if (extra == 0) long_.pop_back();
        return;
    }
    if (extra == 0) return;
    const std::int64_t before = long_.empty() ? 0 : long_.back().before + long_.back().extra;
    long_.push_back({line, before, extra});
}

void LogStore::clear() {
    // Text chunks and, through clear(&retired_), line index pages go to retired_ for later appends
    // to reuse.
    for (MappedChunk& c : chunks_) retired_.push_back(std::move(c));
    std::vector<MappedChunk>().swap(chunks_);
    lineStarts_.clear(&retired_);
    lineStarts_.push_back(0);
    // Swapped with empty ones: clear() alone would keep the capacity.
    std::vector<std::int64_t>{0}.swap(utf16Blocks_);
    std::vector<LongLine>().swap(long_);
    base_ = begin_ = end_ = 0;
    mark_ = 0;
    utf16Size_ = utf16Begin_ = 0;
    firstLine_ = 0;
    droppedSinceClear_ = false;
    // A new generation tells LogSearch and the primary selection that the offsets they hold no
    // longer apply.
    ++generation_;
}

// Frees at most `chunks` retired chunks; once none remain the vector's own storage goes too, and
// the result tells whether any are left.
bool LogStore::releaseRetired(int chunks) {
    for (; chunks > 0 && !retired_.empty(); --chunks) retired_.pop_back();
    if (retired_.empty()) std::vector<MappedChunk>().swap(retired_);
    return !retired_.empty();
}

void LogStore::cutToMark() {
    if (mark_ >= end_) return;
    // What was dropped for the cap since the mark is not brought back.
    const std::int64_t to = std::max(mark_, begin_);
    chunks_.resize(std::size_t((to - base_ + kChunk - 1) / kChunk));
    // Keeps the lines that start at or before `to`, and never fewer than up to the first kept
    // line.
    lineStarts_.truncate(std::max(lineStarts_.upperBound(to), firstLine_ + 1));
    // The block holding `to` keeps its entry; the count of its partial bytes is added below.
    utf16Blocks_.resize(std::size_t((to - base_) / kUtf16Block + 1));
    end_ = to;
    const std::int64_t blockStart = to - (to - base_) % kUtf16Block;
    utf16Size_ = utf16Blocks_.back() + (to > blockStart ? utf16Length(pieceAt(blockStart, to)) : 0);
    while (!long_.empty() && long_.back().line >= lineCount()) long_.pop_back();
    noteLength(lineCount() - 1);
    ++generation_;
}

std::int64_t LogStore::memoryUsed() const {
    return std::int64_t(chunks_.size() + retired_.size()) * kChunk + lineStarts_.memoryUsed() +
           std::int64_t(utf16Blocks_.capacity() * sizeof(std::int64_t) + long_.capacity() * sizeof(LongLine) +
                        (chunks_.capacity() + retired_.capacity()) * sizeof(MappedChunk));
}

std::int64_t LogStore::lineEnd(std::int64_t line) const {
    // The offset of the newline that ends the line, or size() for the last line, which has none.
    return line + 1 < lineCount() ? lineStart(line + 1) - 1 : size();
}

std::int64_t LogStore::lineAt(std::int64_t offset) const {
    return std::max<std::int64_t>(lineStarts_.upperBound(offset + begin_) - 1 - firstLine_, 0);
}

std::int64_t LogStore::unitsBefore(std::int64_t at) const {
    // `at` is absolute: the stored count at its block's start plus a count of at most one block of
    // bytes.
    const std::int64_t block = (at - base_) / kUtf16Block;
    const std::int64_t start = base_ + block * kUtf16Block;
    return utf16Blocks_[std::size_t(block)] + (at > start ? utf16Length(pieceAt(start, at)) : 0);
}

std::int64_t LogStore::utf16At(std::int64_t offset) const {
    offset = std::clamp<std::int64_t>(offset, 0, size());
    return unitsBefore(offset + begin_) - utf16Begin_;
}

std::int64_t LogStore::utf16Between(std::int64_t from, std::int64_t to) const {
    from = std::clamp<std::int64_t>(from, 0, size());
    to = std::clamp<std::int64_t>(to, from, size());
    // A short range is cheaper to count than to look up at both ends.
    if (to - from > kUtf16Block) return utf16At(to) - utf16At(from);
    std::int64_t units = 0;
    for (std::int64_t at = from; at < to;) {
        const std::string_view p = piece(at, to);
        units += utf16Length(p);
        at += std::int64_t(p.size());
    }
    return units;
}

std::int64_t LogStore::offsetAtUtf16(std::int64_t units) const {
    if (units <= 0) return 0;
    if (units >= utf16Size()) return size();
    units += utf16Begin_;
    const auto it = std::upper_bound(utf16Blocks_.begin(), utf16Blocks_.end(), units);
    const auto block = std::int64_t(it - utf16Blocks_.begin()) - 1;
    std::int64_t pos = base_ + block * kUtf16Block;
    std::int64_t at = utf16Blocks_[std::size_t(block)];
    if (pos < begin_) {
        // The block the text begins in: count from the beginning.
        at = utf16Begin_;
        pos = begin_;
    }
    const std::string_view bytes = pieceAt(pos, std::min(end_, base_ + (block + 1) * kUtf16Block));
    std::size_t i = 0;
    // Whole words while the unit sought lies past them.
    for (; i + 8 <= bytes.size(); i += 8) {
        const std::int64_t word = utf16Length(bytes.substr(i, 8));
        // A word is added only while it keeps the count at or below units, so the byte loop starts
        // before the character sought.
        if (at + word > units) break;
        at += word;
    }
    for (; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if ((b & 0xC0) != 0x80) {
            // Only lead bytes count; one of 0xF0 or above begins a four-byte character, two UTF-16
            // units. A unit inside such a pair maps to its start: seeking unit 1 from a four-byte
            // character at 0 gives 0 + 2 > 1, so offset 0.
            const int width = b >= 0xF0 ? 2 : 1;
            if (at + width > units) return pos + std::int64_t(i) - begin_;
            at += width;
        }
    }
    return pos + std::int64_t(bytes.size()) - begin_;
}

std::int64_t LogStore::charStart(std::int64_t offset) const {
    offset = std::clamp<std::int64_t>(offset, 0, size());
    while (offset > 0 && offset < size() && !isCharStart(byteAt(offset))) --offset;
    return offset;
}

std::string_view LogStore::pieceAt(std::int64_t from, std::int64_t to) const {
    const std::int64_t in = from - base_;
    const std::int64_t chunkEnd = from + (kChunk - in % kChunk);
    const std::int64_t end = std::min({to, chunkEnd, end_});
    if (end <= from) return {};
    return {chunks_[std::size_t(in / kChunk)].get() + in % kChunk, std::size_t(end - from)};
}

std::string_view LogStore::piece(std::int64_t from, std::int64_t to) const {
    return pieceAt(std::max<std::int64_t>(from, 0) + begin_, to + begin_);
}

std::string LogStore::bytes(std::int64_t from, std::int64_t to) const {
    from = std::clamp<std::int64_t>(from, 0, size());
    to = std::clamp<std::int64_t>(to, from, size());
    std::string out;
    out.reserve(std::size_t(to - from));
    for (std::int64_t at = from; at < to;) {
        const std::string_view p = piece(at, to);
        out.append(p);
        at += std::int64_t(p.size());
    }
    return out;
}

QString LogStore::text(std::int64_t from, std::int64_t to) const {
    from = std::clamp<std::int64_t>(from, 0, size());
    to = std::clamp<std::int64_t>(to, from, size());
    // Decoded straight into a string of the final size: a copy of a whole
    // large log costs one allocation, not a byte copy and a text copy.
    QString out(qsizetype(utf16Between(from, to)), Qt::Uninitialized);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    QChar* end = out.data();
    for (std::int64_t at = from; at < to;) {
        const std::string_view p = piece(at, to);
        end = decoder.appendToBuffer(end, QByteArrayView(p.data(), qsizetype(p.size())));
        at += std::int64_t(p.size());
    }
    out.truncate(end - out.constData());
    return out;
}

const LogStore::LongLine* LogStore::longLineAtOrBefore(std::int64_t line) const {
    const auto it = std::upper_bound(long_.begin(), long_.end(), line,
                                     [](std::int64_t l, const LongLine& e) { return l < e.line; });
    return it == long_.begin() ? nullptr : &*(it - 1);
}

std::int64_t LogStore::segmentCount() const {
    return lineCount() + (long_.empty() ? 0 : long_.back().before + long_.back().extra);
}

std::int64_t LogStore::firstSegmentOf(std::int64_t line) const {
    const LongLine* e = longLineAtOrBefore(line);
    if (!e) return line;
    return line + e->before + (e->line < line ? e->extra : 0);
}

std::int64_t LogStore::boundary(std::int64_t line, std::int64_t index) const {
    // The nominal cut lies index whole kSegment lengths into the line; it moves back to just after
    // a blank found within kSegmentSlack bytes.
    const std::int64_t nominal = lineStart(line) + index * kSegment;
    for (std::int64_t p = nominal - 1; p >= nominal - kSegmentSlack; --p) {
        const char c = byteAt(p);
        if (c == ' ' || c == '\t') return p + 1;
    }
    // Never inside a character as drawn: a letter stays with its combining
    // marks (and a joined emoji with its parts), which a layout of their
    // own would draw apart.
    const std::int64_t at = charStart(nominal);
    const std::int64_t from = charStart(std::max(lineStart(line), nominal - kSegmentSlack));
    const std::int64_t to = charStart(std::min(lineEnd(line), nominal + 64));
    const QString window = text(from, to);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, window);
    graphemes.setPosition(qsizetype(utf16Between(from, at)));
    if (graphemes.isAtBoundary()) return at;
    const qsizetype before = graphemes.toPreviousBoundary();
    // Position 0 is only the window's own start, not known to be a boundary in the line, so the
    // character start is kept then.
    return before > 0 ? from + utf8Length(QStringView(window).left(before)) : at;
}

LogStore::Segment LogStore::segment(std::int64_t number) const {
    number = std::clamp<std::int64_t>(number, 0, segmentCount() - 1);
    // Finds the last long line whose first segment is at or below number.
    const auto it = std::upper_bound(long_.begin(), long_.end(), number,
                                     [](std::int64_t n, const LongLine& e) { return n < e.line + e.before; });
    Segment s;
    std::int64_t extra = 0;
    if (it == long_.begin()) {
        s.line = number;
    } else {
        const LongLine& e = *(it - 1);
        const std::int64_t first = e.line + e.before;
        if (number - first <= e.extra) {
            s.line = e.line;
            s.index = number - first;
            extra = e.extra;
        } else {
            s.line = e.line + (number - first - e.extra);
        }
    }
    s.begin = s.index == 0 ? lineStart(s.line) : boundary(s.line, s.index);
    // extra is 0 for a line that is not long, so its only segment is also its last.
    s.lastOfLine = s.index == extra;
    s.end = s.lastOfLine ? lineEnd(s.line) : boundary(s.line, s.index + 1);
    return s;
}

std::int64_t LogStore::segmentAt(std::int64_t offset) const {
    offset = std::clamp<std::int64_t>(offset, 0, size());
    const std::int64_t line = lineAt(offset);
    const std::int64_t first = firstSegmentOf(line);
    const LongLine* e = longLineAtOrBefore(line);
    if (!e || e->line != line) return first;
    // The quotient is a first guess: boundary can move a cut back to a blank, so an offset short
    // of the next nominal cut may already be past it, and k then moves one on.
    std::int64_t k = std::min((offset - lineStart(line)) / kSegment, e->extra);
    if (k < e->extra && boundary(line, k + 1) <= offset) ++k;
    return first + k;
}

}  // namespace gantrel
