#pragma once
// What a screen reader sees of a log view: a read-only, multi-line text with
// caret and selection. Positions are UTF-16 units, as Qt's accessibility
// counts them. Every answer is bounded: asking for the line under the caret
// of a log of many megabytes costs that line, never the whole text.

#include <QAccessibleWidget>
#include <climits>
#include <cstdint>

namespace gantrel {

class LogView;

// Registers the interface with Qt's accessibility (once per process).
void installLogAccessible();

// A UTF-16 position as accessibility numbers them (int): a pane beyond
// that many units answers for its first part.
inline int accessibleOffset(std::int64_t units) {
    return units < 0 ? 0 : units > INT_MAX ? INT_MAX : int(units);
}

class LogAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit LogAccessible(LogView* view);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;

    // QAccessibleTextInterface
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                             int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                            int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

private:
    LogView* view() const;
    // The unit of `boundary` that holds byte `at`, as byte offsets.
    void unitAt(std::int64_t at, QAccessible::TextBoundaryType boundary, std::int64_t* begin,
                std::int64_t* end) const;
    QString answer(std::int64_t begin, std::int64_t end, int* startOffset, int* endOffset) const;
    QString shownText(std::int64_t begin, std::int64_t end) const;
};

}  // namespace gantrel
