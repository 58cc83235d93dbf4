// The log view's geometry: where the top is, what is on screen, following
// the end, painting. Input and selection are in logviewinput.cpp.

#include "logs/logview.h"

#include <QAccessible>
#include <QApplication>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QRawFont>
#include <QPaintEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextLine>
#include <algorithm>
#include <climits>

#include "logs/logaccessible.h"
#include "logs/store/logstore.h"
#include "logs/store/logtext.h"

namespace gantrel {

namespace {

// Text announced to a screen reader at one time, at most (bytes): the end
// of what arrived, not megabytes of it.
constexpr std::int64_t kAnnounceBytes = 4096;

// Where the text from `from` to `to` of a row shows, as spans of x (only
// left and width count): one per run of one direction. In a row that mixes
// directions a range is not one stretch between its two ends; the glyphs
// themselves say where it is.
QList<QRectF> selectedSpans(const QTextLine& line, qsizetype from, qsizetype to) {
    QList<QRectF> spans;
    for (const QGlyphRun& run : line.glyphRuns(int(from), int(to - from))) {
        const QList<QPointF> positions = run.positions();
        const QList<QPointF> advances = run.rawFont().advancesForGlyphIndexes(run.glyphIndexes());
        qreal left = 0, right = 0;
        for (qsizetype i = 0; i < positions.size() && i < advances.size(); ++i) {
            const qreal a = positions[i].x();
            const qreal b = a + advances[i].x();
            if (i == 0 || std::min(a, b) < left) left = std::min(a, b);
            if (i == 0 || std::max(a, b) > right) right = std::max(a, b);
        }
        if (right > left) spans.append(QRectF(left, 0, right - left, 1));
    }
    if (spans.isEmpty() && to > from) {
        // Nothing drawn there (blanks only at a row's end): between the ends.
        const qreal x1 = line.cursorToX(int(from));
        const qreal x2 = line.cursorToX(int(to));
        spans.append(QRectF(std::min(x1, x2), 0, std::abs(x2 - x1), 1));
    }
    return spans;
}

}  // namespace

LogView::LogView(LogStore& store, QWidget* parent)
    : QAbstractScrollArea(parent), store_(store), layouts_(store), generation_(store.generation()) {
    installLogAccessible();
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layouts_.setFont(font());
    verticalScrollBar()->setSingleStep(1);
    // The bar counts segments, and a segment may be many rows: its arrows
    // (and a single step by any other way) move by one row instead.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int action) {
        if (action == QAbstractSlider::SliderSingleStepAdd || action == QAbstractSlider::SliderSingleStepSub) {
            if (stale()) sync();
            setTop(moved(top_, action == QAbstractSlider::SliderSingleStepAdd ? 1 : -1));
        }
    });
    dragScroll_.setInterval(50);
    connect(&dragScroll_, &QTimer::timeout, this, &LogView::autoScroll);
    lastLine_ = store_.lineCount() - 1;
    announced_ = store_.size();
    seenDropped_ = store_.dropped();
}

LogView::~LogView() = default;

qreal LogView::leftMargin() const { return 4; }

QString LogView::text() const { return store_.text(); }

void LogView::storeChanged() {
    if (syncPending_) return;
    syncPending_ = true;
    QMetaObject::invokeMethod(
        this, [this] { if (syncPending_) sync(); }, Qt::QueuedConnection);
}

void LogView::followDrops() {
    const LogStore::Dropped now = store_.dropped();
    const std::int64_t bytes = now.bytes - seenDropped_.bytes;
    if (bytes == 0) return;
    const std::int64_t segments = now.segments - seenDropped_.segments;
    const std::int64_t lines = now.lines - seenDropped_.lines;
    seenDropped_ = now;
    // The same text keeps its selection and its place on screen; what went
    // takes the positions in it to the new beginning.
    auto back = [bytes](std::int64_t at) { return std::max<std::int64_t>(at - bytes, 0); };
    const bool selected = hasSelection();
    anchor_ = back(anchor_);
    caret_ = back(caret_);
    announced_ = back(announced_);
    lastLine_ = std::max<std::int64_t>(lastLine_ - lines, 0);
    top_ = top_.seg >= segments ? Pos{top_.seg - segments, top_.row} : Pos{};
    layouts_.clear();
    QAccessibleTextRemoveEvent removed(this, 0, QString());
    QAccessible::updateAccessibility(&removed);
    if (selected) Q_EMIT selectionChanged();
    Q_EMIT textDropped();
}

void LogView::sync() {
    syncPending_ = false;
    followDrops();
    const std::int64_t size = store_.size();
    if (store_.generation() != generation_) {
        generation_ = store_.generation();
        layouts_.clear();
        if (store_.empty()) {
            top_ = {};
            keepPlace_ = false;  // nothing left to keep in view
        }
        if (anchor_ > size || caret_ > size) {
            anchor_ = std::min(anchor_, size);
            caret_ = std::min(caret_, size);
            Q_EMIT selectionChanged();
        }
        // What went is gone: the event can only say where.
        QAccessibleTextRemoveEvent removed(this, accessibleOffset(store_.utf16Size()), QString());
        QAccessible::updateAccessibility(&removed);
        announced_ = size;
    } else {
        // Only the line that was last can have changed; lines after it are new.
        layouts_.dropFromLine(lastLine_);
    }
    lastLine_ = store_.lineCount() - 1;
    const bool follow = following_;
    placeTop();
    if (follow) announce();
    announced_ = size;
}

void LogView::placeTop() {
    // A view that showed the end goes on showing it, unless it keeps its
    // place; any other keeps its top row as far as the text still has it.
    const bool follow = following_ && !keepPlace_;
    endTop_ = endTop();
    if (follow || top_.seg >= store_.segmentCount()) {
        top_ = endTop_;
    } else {
        top_.row = std::min(top_.row, layouts_.block(top_.seg)->rows() - 1);
        top_ = std::min(top_, endTop_);
    }
    following_ = top_ >= endTop_;
    updateScrollBar();
    viewport()->update();
}

void LogView::announce() {
    const std::int64_t size = store_.size();
    if (size <= announced_) return;
    const std::int64_t from = std::max(announced_, store_.charStart(size - kAnnounceBytes));
    const int position = accessibleOffset(store_.utf16At(from));
    QString text = store_.text(from, size);
    showControls(text);
    QAccessibleTextInsertEvent inserted(this, position, text);
    QAccessible::updateAccessibility(&inserted);
    Q_EMIT announced(position, text);
}

void LogView::relayout() {
    // The reading place is the text at the top, not the row number: with
    // a new width a long line has other rows.
    const bool keep = !following_ && store_.segmentCount() > 0;
    std::int64_t place = 0;
    if (keep) {
        const BlockPtr b = layouts_.block(top_.seg);
        place = b->offsetOf(b->layout.lineAt(std::min(top_.row, b->rows() - 1)).textStart());
    }
    layouts_.setWidth(viewport()->width() - 2 * leftMargin());
    if (keep) top_ = posOf(place);
    placeTop();
}

LogView::Pos LogView::endTop() const {
    // Whole rows from the end upward, as many as fit.
    const qreal height = viewport()->height();
    Pos top{store_.segmentCount() - 1, 0};
    BlockPtr b = layouts_.block(top.seg);
    top.row = b->rows() - 1;
    qreal used = b->layout.lineAt(top.row).height();
    for (;;) {
        Pos prev = top;
        if (prev.row > 0) {
            --prev.row;
        } else if (prev.seg > 0) {
            b = layouts_.block(--prev.seg);
            prev.row = b->rows() - 1;
        } else {
            return top;
        }
        const qreal h = b->layout.lineAt(prev.row).height();
        if (used + h > height) return top;
        used += h;
        top = prev;
    }
}

LogView::Pos LogView::moved(Pos p, std::int64_t rows) const {
    while (rows > 0) {
        const int rowsOf = layouts_.block(p.seg)->rows();
        if (p.row + rows < rowsOf) {
            p.row += int(rows);
            return p;
        }
        if (p.seg + 1 >= store_.segmentCount()) {
            p.row = rowsOf - 1;
            return p;
        }
        rows -= rowsOf - p.row;
        ++p.seg;
        p.row = 0;
    }
    while (rows < 0) {
        if (-rows <= p.row) {
            p.row += int(rows);
            return p;
        }
        if (p.seg == 0) {
            p.row = 0;
            return p;
        }
        rows += p.row + 1;
        --p.seg;
        p.row = layouts_.block(p.seg)->rows() - 1;
    }
    return p;
}

void LogView::keepPlace(bool on) {
    keepPlace_ = on;
    if (!on && following_) placeTop();
}

void LogView::setTop(Pos top) {
    top_ = std::clamp(top, Pos{}, endTop_);
    following_ = top_ >= endTop_;
    if (following_) keepPlace_ = false;  // brought back to the end: follows again
    updateScrollBar();
    viewport()->update();
}

void LogView::scrollToEnd() {
    if (stale()) sync();
    setTop(endTop_);
}

void LogView::updateScrollBar() {
    QScopedValueRollback<bool> guard(settingBar_, true);
    QScrollBar* bar = verticalScrollBar();
    // The bar counts segments in an int: a pane beyond that many scrolls by
    // the bar through its first part (keys and wheel reach all of it).
    auto toBar = [](std::int64_t v) { return int(std::clamp<std::int64_t>(v, 0, INT_MAX)); };
    const int max = toBar(endTop_.seg);
    bar->setRange(0, max);
    bar->setPageStep(std::max(1, toBar(store_.segmentCount() - endTop_.seg)));
    bar->setValue(top_ >= endTop_ ? max : toBar(top_.seg));
}

void LogView::scrollContentsBy(int, int) {
    if (settingBar_) return;
    // The operator moved the bar: its end is the end of the text exactly.
    const QScrollBar* bar = verticalScrollBar();
    top_ = bar->value() >= bar->maximum() ? endTop_ : Pos{bar->value(), 0};
    following_ = top_ >= endTop_;
    if (following_) keepPlace_ = false;
    viewport()->update();
}

void LogView::wheelEvent(QWheelEvent* event) {
    const QPoint angle = event->angleDelta();
    qreal rows = 0;
    if (!angle.isNull()) {
        rows = -angle.y() / 120.0 * QApplication::wheelScrollLines();
    } else {
        rows = -event->pixelDelta().y() / QFontMetricsF(font()).height();
    }
    wheelRest_ += rows;
    const auto whole = std::int64_t(wheelRest_);
    wheelRest_ -= qreal(whole);
    if (whole != 0) setTop(moved(top_, whole));
    event->accept();
}

template <class Fn>
void LogView::forVisibleRows(Fn fn) const {
    const qreal height = viewport()->height();
    const std::int64_t count = store_.segmentCount();
    qreal y = 0;
    for (Pos p = top_; p.seg < count && y < height; ++p.seg, p.row = 0) {
        const BlockPtr b = layouts_.block(p.seg);
        for (int r = p.row; r < b->rows() && y < height; ++r) {
            if (!fn(b, r, y)) return;
            y += b->layout.lineAt(r).height();
        }
    }
}

std::int64_t LogView::shownRowStart(bool last) const {
    std::int64_t start = -1;
    const qreal height = viewport()->height();
    forVisibleRows([&](const BlockPtr& b, int row, qreal y) {
        const QTextLine line = b->layout.lineAt(row);
        // The last row counts only when it shows whole.
        if (start >= 0 && y + line.height() > height) return false;
        start = b->offsetOf(line.textStart());
        return last;
    });
    return std::max<std::int64_t>(start, 0);
}

void LogView::rowBounds(std::int64_t offset, std::int64_t* begin, std::int64_t* end) const {
    const Pos at = posOf(offset);
    const BlockPtr b = layouts_.block(at.seg);
    const QTextLine line = b->layout.lineAt(at.row);
    *begin = b->offsetOf(line.textStart());
    *end = b->offsetOf(line.textStart() + line.textLength());
    if (at.row + 1 == b->rows() && b->segment.lastOfLine) *end = std::min(b->segment.end + 1, store_.size());
}

LogView::Pos LogView::posOf(std::int64_t offset) const {
    const std::int64_t seg = store_.segmentAt(offset);
    const BlockPtr b = layouts_.block(seg);
    return {seg, b->rowOf(b->indexOf(offset))};
}

void LogView::ensureVisible(std::int64_t offset, bool center) {
    if (stale()) sync();
    const Pos p = posOf(offset);
    // The top that shows p as the last whole row.
    const qreal height = viewport()->height();
    Pos lowest = p;
    qreal used = layouts_.block(p.seg)->layout.lineAt(p.row).height();
    for (;;) {
        const Pos prev = moved(lowest, -1);
        if (prev == lowest) break;
        const qreal h = layouts_.block(prev.seg)->layout.lineAt(prev.row).height();
        if (used + h > height) break;
        used += h;
        lowest = prev;
    }
    if (top_ <= p && top_ >= lowest) return;
    if (center) {
        const auto rows = std::int64_t(height / QFontMetricsF(font()).height());
        setTop(moved(p, -rows / 2));
    } else {
        setTop(p < top_ ? p : lowest);
    }
}

QRect LogView::characterRect(std::int64_t offset) const {
    QRect rect;
    forVisibleRows([&](const BlockPtr& b, int row, qreal y) {
        const LogStore::Segment& s = b->segment;
        if (offset < s.begin || offset > s.end || (offset == s.end && !s.lastOfLine)) return true;
        const qsizetype index = b->indexOf(offset);
        if (b->rowOf(index) != row) return true;
        const QTextLine line = b->layout.lineAt(row);
        // Where its glyphs are: at the edge of a run of the other direction
        // the caret positions before and after it are not its two sides.
        qreal x = line.cursorToX(int(index));
        qreal width = QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' '));
        if (index < b->text().size()) {
            const QList<QRectF> spans = selectedSpans(line, index, b->layout.nextCursorPosition(int(index)));
            x = spans.front().left();
            width = spans.front().width();
        }
        rect = QRectF(leftMargin() + x, y, std::max<qreal>(1, width), line.height()).toAlignedRect();
        return false;
    });
    return rect;
}

std::int64_t LogView::offsetAtPoint(QPoint point) const {
    if (!viewport()->rect().contains(point)) return -1;
    std::int64_t offset = -1;
    forVisibleRows([&](const BlockPtr& b, int row, qreal y) {
        const QTextLine line = b->layout.lineAt(row);
        if (point.y() >= y + line.height()) return true;
        // The character under the point, not the gap nearest to it.
        offset = b->offsetOf(line.xToCursor(point.x() - leftMargin(), QTextLine::CursorOnCharacter));
        return false;
    });
    return offset;
}

std::int64_t LogView::offsetNear(QPoint point) const {
    // Above the view: the top row; below the text: its end.
    const qreal py = std::max(0, point.y());
    std::int64_t offset = -1;
    std::int64_t last = -1;
    forVisibleRows([&](const BlockPtr& b, int row, qreal y) {
        const QTextLine line = b->layout.lineAt(row);
        last = b->offsetOf(line.xToCursor(point.x() - leftMargin()));
        if (py >= y + line.height()) return true;
        offset = last;
        return false;
    });
    if (offset >= 0) return offset;
    return point.y() < viewport()->height() ? store_.size() : std::max<std::int64_t>(last, 0);
}

void LogView::paintEvent(QPaintEvent* event) {
    if (stale()) sync();
    QPainter painter(viewport());
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    painter.setPen(palette().color(group, QPalette::Text));
    const QBrush highlight = palette().brush(group, QPalette::Highlight);
    const QPen highlightedText(palette().color(group, QPalette::HighlightedText));
    const std::int64_t from = selectionStart();
    const std::int64_t to = selectionEnd();
    const std::int64_t caretSeg = hasFocus() ? store_.segmentAt(caret_) : -1;
    const Pos caretEnd = hasFocus() && caretAtRowEnd_ ? caretPos() : Pos{-1, 0};
    const QRectF clip = event->rect();
    const qreal space = QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' '));

    std::int64_t drawn = -1;
    forVisibleRows([&](const BlockPtr& b, int row, qreal y) {
        if (b->number == drawn) return true;  // the whole block went at its first row
        drawn = b->number;
        const LogStore::Segment& s = b->segment;
        const QPointF origin(leftMargin(), y - b->layout.lineAt(row).y());
        b->layout.draw(&painter, origin, {}, clip);
        // The selection over it, row by row. Not as format ranges of the
        // layout: those clip the rest of the row to its height and cut off
        // what rises above it, such as the dots of a capital umlaut.
        const std::int64_t a = std::max(from, s.begin);
        const std::int64_t e = std::min(to, s.end);
        if (a < e) {
            const qsizetype first = b->indexOf(a);
            const qsizetype last = b->indexOf(e);
            for (int r = 0; r < b->rows(); ++r) {
                const QTextLine line = b->layout.lineAt(r);
                const qsizetype rowStart = line.textStart();
                const qsizetype rowEnd = rowStart + line.textLength();
                if (rowEnd <= first || rowStart >= last) continue;
                const qsizetype a0 = std::max(first, rowStart);
                const qsizetype a1 = std::min(last, rowEnd);
                for (const QRectF& x : selectedSpans(line, a0, a1)) {
                    const QRectF rect(origin.x() + x.left(), origin.y() + line.y(), x.width(), line.height());
                    painter.fillRect(rect, highlight);
                    painter.save();
                    painter.setClipRect(rect, Qt::IntersectClip);
                    painter.setPen(highlightedText);
                    line.draw(&painter, origin);
                    painter.restore();
                }
            }
        }
        // A selected line break shows as a space's width after the line.
        if (s.lastOfLine && from <= s.end && to > s.end) {
            const QTextLine last = b->layout.lineAt(b->rows() - 1);
            painter.fillRect(QRectF(origin.x() + last.naturalTextWidth(), origin.y() + last.y(), space,
                                    last.height()),
                             highlight);
        }
        if (b->number == caretSeg && !caretAtRowEnd_)
            b->layout.drawCursor(&painter, origin, int(b->indexOf(caret_)), 1);
        if (b->number == caretEnd.seg) {
            // After the last character of a row wrapped inside a word.
            const QTextLine line = b->layout.lineAt(caretEnd.row);
            const qreal x = line.cursorToX(line.textStart() + line.textLength());
            painter.fillRect(QRectF(origin.x() + x, origin.y() + line.y(), 1, line.height()),
                             palette().color(group, QPalette::Text));
        }
        return true;
    });
}

void LogView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void LogView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        layouts_.setFont(font());
        relayout();
    }
}

}  // namespace gantrel
