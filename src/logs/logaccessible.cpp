#include "logs/logaccessible.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <climits>

#include "logs/logview.h"
#include "logs/store/logstore.h"
#include "logs/store/logtext.h"

namespace gantrel {

namespace {

// A log up to this size answers "the whole text" in full; a larger one
// answers with the line asked about instead.
constexpr std::int64_t kWholeText = 1 << 20;

QAccessibleInterface* logViewFactory(const QString& key, QObject* object) {
    if (key == QLatin1String("gantrel::LogView"))
        if (auto* view = qobject_cast<LogView*>(object)) return new LogAccessible(view);
    return nullptr;
}

}  // namespace

void installLogAccessible() {
    static const bool installed = [] {
        QAccessible::installFactory(logViewFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

LogAccessible::LogAccessible(LogView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

LogView* LogAccessible::view() const { return static_cast<LogView*>(widget()); }

void* LogAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State LogAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    s.multiLine = true;
    s.selectableText = true;
    return s;
}

QString LogAccessible::text(QAccessible::Text t) const {
    // The value of a text is the text itself: far too much to hand over in
    // one piece; the text interface gives it part by part.
    if (t == QAccessible::Value) return {};
    return QAccessibleWidget::text(t);
}

void LogAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || !view()->hasSelection()) return;
    *startOffset = accessibleOffset(view()->store().utf16At(view()->selectionStart()));
    *endOffset = accessibleOffset(view()->store().utf16At(view()->selectionEnd()));
}

int LogAccessible::selectionCount() const { return view()->hasSelection() ? 1 : 0; }

void LogAccessible::addSelection(int startOffset, int endOffset) { setSelection(0, startOffset, endOffset); }

void LogAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex == 0) view()->setSelection(view()->caret(), view()->caret());
}

void LogAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex != 0) return;
    const LogStore& store = view()->store();
    view()->setSelection(store.offsetAtUtf16(startOffset), store.offsetAtUtf16(endOffset));
}

int LogAccessible::cursorPosition() const { return accessibleOffset(view()->store().utf16At(view()->caret())); }

void LogAccessible::setCursorPosition(int position) {
    const std::int64_t at = view()->store().offsetAtUtf16(position);
    view()->setSelection(at, at);
    view()->ensureVisible(at);
}

QString LogAccessible::text(int startOffset, int endOffset) const {
    const LogStore& store = view()->store();
    const std::int64_t begin = store.offsetAtUtf16(startOffset);
    // Bounded like every answer: a screen reader that asks for the whole
    // text of a large pane gets its beginning, not the time and memory of
    // all of it.
    const std::int64_t end = std::min(store.offsetAtUtf16(endOffset), store.charStart(begin + kWholeText));
    return shownText(begin, end);
}

QString LogAccessible::shownText(std::int64_t begin, std::int64_t end) const {
    // As on screen: a NUL would end the text on its way to the screen reader.
    QString text = view()->store().text(begin, end);
    showControls(text);
    return text;
}

int LogAccessible::characterCount() const { return accessibleOffset(view()->store().utf16Size()); }

void LogAccessible::unitAt(std::int64_t at, QAccessible::TextBoundaryType boundary, std::int64_t* begin,
                           std::int64_t* end) const {
    const LogStore& store = view()->store();
    const std::int64_t size = store.size();
    at = store.charStart(std::clamp<std::int64_t>(at, 0, size));
    if (boundary == QAccessible::NoBoundary && size <= kWholeText) {
        *begin = 0;
        *end = size;
        return;
    }
    if (boundary == QAccessible::CharBoundary) {
        *begin = at;
        *end = at;
        while (*end < size && (*end == at || !isCharStart(store.byteAt(*end)))) ++*end;
        return;
    }
    // A line is the row as shown, as a plain text editor gives it.
    if (boundary == QAccessible::LineBoundary) {
        view()->rowBounds(at, begin, end);
        return;
    }
    // Sentences and paragraphs are the log's lines, a long one piece by
    // piece; a line keeps its line break.
    const LogStore::Segment s = store.segment(store.segmentAt(at));
    *begin = s.begin;
    *end = s.lastOfLine && s.end < size ? s.end + 1 : s.end;
    if (boundary != QAccessible::WordBoundary) return;
    const QString text = store.text(s.begin, s.end);
    if (text.isEmpty()) return;  // an empty line: its line break
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    // At the line break: the word it follows.
    const auto index = std::min(qsizetype(store.utf16Between(s.begin, at)), text.size());
    finder.setPosition(index);
    qsizetype from = finder.isAtBoundary() && index < text.size() ? index : finder.toPreviousBoundary();
    finder.setPosition(index);
    qsizetype to = index < text.size() ? finder.toNextBoundary() : text.size();
    if (from < 0) from = 0;
    if (to < 0) to = text.size();
    *begin = s.begin + utf8Length(QStringView(text).left(from));
    *end = s.begin + utf8Length(QStringView(text).left(to));
}

QString LogAccessible::answer(std::int64_t begin, std::int64_t end, int* startOffset, int* endOffset) const {
    const LogStore& store = view()->store();
    *startOffset = accessibleOffset(store.utf16At(begin));
    *endOffset = accessibleOffset(store.utf16At(end));
    return shownText(begin, end);
}

QString LogAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                    int* endOffset) const {
    std::int64_t begin = 0, end = 0;
    unitAt(view()->store().offsetAtUtf16(offset), boundaryType, &begin, &end);
    return answer(begin, end, startOffset, endOffset);
}

QString LogAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                        int* startOffset, int* endOffset) const {
    std::int64_t begin = 0, end = 0;
    unitAt(view()->store().offsetAtUtf16(offset), boundaryType, &begin, &end);
    if (begin == 0) {
        *startOffset = *endOffset = -1;
        return {};
    }
    unitAt(begin - 1, boundaryType, &begin, &end);
    return answer(begin, end, startOffset, endOffset);
}

QString LogAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                       int* startOffset, int* endOffset) const {
    std::int64_t begin = 0, end = 0;
    unitAt(view()->store().offsetAtUtf16(offset), boundaryType, &begin, &end);
    if (end >= view()->store().size()) {
        *startOffset = *endOffset = -1;
        return {};
    }
    unitAt(end, boundaryType, &begin, &end);
    return answer(begin, end, startOffset, endOffset);
}

QRect LogAccessible::characterRect(int offset) const {
    const QRect r = view()->characterRect(view()->store().offsetAtUtf16(offset));
    if (r.isEmpty()) return {};
    return QRect(view()->viewport()->mapToGlobal(r.topLeft()), r.size());
}

int LogAccessible::offsetAtPoint(const QPoint& point) const {
    const std::int64_t at = view()->offsetAtPoint(view()->viewport()->mapFromGlobal(point));
    return at < 0 ? -1 : accessibleOffset(view()->store().utf16At(at));
}

void LogAccessible::scrollToSubstring(int startIndex, int) {
    view()->ensureVisible(view()->store().offsetAtUtf16(startIndex), true);
}

QString LogAccessible::attributes(int, int* startOffset, int* endOffset) const {
    // One font and colour throughout.
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

}  // namespace gantrel
