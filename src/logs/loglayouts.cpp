/*
 * Lays out the store's segments for a log view and keeps them. block() returns a kept layout,
 * marking it used with a counter, or makes one from the store's text, controls shown as pictures,
 * wrapped at the width in the font. Each kept block costs its text length plus a fixed overhead;
 * when the total passes the limit, the older half is forgotten. setFont() and setWidth() drop
 * everything, and dropFromLine() drops changed lines. The Block helpers map store byte offsets to
 * text indexes by UTF-8 length.
 */
#include "logs/loglayouts.h"

#include <QFontMetricsF>
#include <QTextOption>
#include <algorithm>
#include <vector>

#include "logs/store/logtext.h"

namespace gantrel {

namespace {

// What the kept layouts may hold, in bytes of text: several screens of a
// large monitor, however long the lines.
constexpr std::int64_t kMaxCost = 256 * 1024;
// Each layout costs this much on top of its text.
constexpr std::int64_t kLayoutCost = 512;

}  // namespace

// Walks the text a code point at a time, taking off each one's UTF-8 length until the bytes run
// out. An offset inside a character lands past it: segment.begin 100, text "éa", offset 101 gives
// bytes 1, then -1 after "é", so index 1.
qsizetype LogLayouts::Block::indexOf(std::int64_t offset) const {
    const QString& t = text();
    std::int64_t bytes = std::clamp<std::int64_t>(offset, segment.begin, segment.end) - segment.begin;
    qsizetype i = 0;
    while (i < t.size() && bytes > 0) {
        // A surrogate pair is measured as one code point, four bytes, not as two halves.
        const qsizetype width =
            t[i].isHighSurrogate() && i + 1 < t.size() && t[i + 1].isLowSurrogate() ? 2 : 1;
        bytes -= utf8Length(QStringView(t).mid(i, width));
        i += width;
    }
    return i;
}

std::int64_t LogLayouts::Block::offsetOf(qsizetype index) const {
    // The index is clamped to the text, so the result stays within the segment.
    return segment.begin + utf8Length(QStringView(text()).left(std::clamp<qsizetype>(index, 0, text().size())));
}

int LogLayouts::Block::rowOf(qsizetype index) const {
    const int row = layout.lineForTextPosition(int(index)).lineNumber();
    // A negative row falls back to the last row, or to 0 when there are no rows.
    return row >= 0 ? row : std::max(0, rows() - 1);
}

void LogLayouts::setFont(const QFont& font) {
    font_ = font;
    clear();
}

void LogLayouts::setWidth(qreal width) {
    // The width is at least 1 pixel; an unchanged width keeps every layout.
    width = std::max<qreal>(width, 1);
    if (width == width_) return;
    width_ = width;
    clear();
}

void LogLayouts::clear() {
    blocks_.clear();
    cost_ = 0;
}

void LogLayouts::dropFromLine(std::int64_t line) {
    for (auto it = blocks_.begin(); it != blocks_.end();) {
        if (it->second.block->segment.line >= line) {
            // Takes off the same cost that block() added for it.
            cost_ -= std::int64_t(it->second.block->text().size()) + kLayoutCost;
            it = blocks_.erase(it);
        } else {
            ++it;
        }
    }
}

LogLayouts::BlockPtr LogLayouts::block(std::int64_t number) {
    if (auto it = blocks_.find(number); it != blocks_.end()) {
        it->second.used = ++clock_;
        return it->second.block;
    }
    BlockPtr made = make(number);
    cost_ += std::int64_t(made->text().size()) + kLayoutCost;
    // While 8 or fewer blocks are kept, none is forgotten, whatever their cost.
    if (cost_ > kMaxCost && blocks_.size() > 8) {
        // Forget the older half: cheaper than keeping a strict order, and a
        // screen's worth is laid out again in a few milliseconds.
        std::vector<std::uint64_t> ages;
        ages.reserve(blocks_.size());
        for (const auto& [n, e] : blocks_) ages.push_back(e.used);
        const auto middle = ages.begin() + std::ptrdiff_t(ages.size() / 2);
        std::nth_element(ages.begin(), middle, ages.end());
        // The median age: blocks used before it go. Ages 1 to 10 give 6 as the cut, so 1 to 5 are
        // dropped and 5 stay.
        const std::uint64_t cut = *middle;
        for (auto it = blocks_.begin(); it != blocks_.end();) {
            if (it->second.used < cut) {
                cost_ -= std::int64_t(it->second.block->text().size()) + kLayoutCost;
                it = blocks_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Added only after the eviction, so the block just made is never forgotten.
    blocks_[number] = {made, ++clock_};
    return made;
}

LogLayouts::BlockPtr LogLayouts::make(std::int64_t number) const {
    auto b = std::make_shared<Block>();
    b->number = number;
    b->segment = store_.segment(number);
    b->content = store_.text(b->segment.begin, b->segment.end);
    // Controls drawn as their pictures; the positions are the same in both.
    QString shown = b->content;
    showControls(shown);
    b->layout.setText(shown);
    b->layout.setFont(font_);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Tab stops every 8 space widths.
    option.setTabStopDistance(QFontMetricsF(font_).horizontalAdvance(QLatin1Char(' ')) * 8);
    b->layout.setTextOption(option);
    b->layout.setCacheEnabled(true);
    b->layout.beginLayout();
    qreal y = 0;
    // Each row takes the full width, stacked below the last; their heights add up to the block's
    // height.
    for (QTextLine line = b->layout.createLine(); line.isValid(); line = b->layout.createLine()) {
        line.setLineWidth(width_);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    b->layout.endLayout();
    b->height = y;
    return b;
}

}  // namespace gantrel
