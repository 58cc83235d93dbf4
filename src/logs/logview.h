#pragma once
// The text area of a log pane: shows a LogStore in a fixed-width font,
// wrapped at the view's width, and lays out only what is on screen, so that
// a log of many megabytes scrolls, grows and resizes as fast as a small one.
//
// The vertical scroll bar counts segments (a line, or a piece of a long
// one); the view's top is a row within a segment. The view follows the end
// of the text while it shows the end, and stays put once the operator has
// scrolled away. Text is selected with the mouse and the keyboard and
// copied with Ctrl+C (and, under X11, the primary selection).
//
// Positions are byte offsets into the store.

#include <QAbstractScrollArea>
#include <QPointer>
#include <QTimer>
#include <compare>
#include <cstdint>

#include "logs/loglayouts.h"
#include "logs/store/logstore.h"

#include <QMenu>

namespace gantrel {

class LogView : public QAbstractScrollArea {
    Q_OBJECT
public:
    LogView(LogStore& store, QWidget* parent);
    ~LogView() override;

    LogStore& store() { return store_; }
    const LogStore& store() const { return store_; }

    // The store changed: the view catches up once, from the event loop, so
    // that many changes in a row cost one repaint.
    void storeChanged();
    // Catches up at once.
    void sync();

    // Whether the bottom of the view is the end of the text (an empty view
    // shows its end). A view that shows the end follows the text.
    bool showsEnd() const { return following_; }
    void scrollToEnd();
    // While on, the view stays where it is as text arrives, even when it
    // showed the end (a find hit must not scroll away); it is lifted when
    // the operator brings the view to the end again, or set off.
    void keepPlace(bool on);
    bool keepsPlace() const { return keepPlace_; }
    // The whole text, with "\n" between lines.
    QString text() const;

    std::int64_t caret() const { return caret_; }
    std::int64_t anchor() const { return anchor_; }
    std::int64_t selectionStart() const { return std::min(anchor_, caret_); }
    std::int64_t selectionEnd() const { return std::max(anchor_, caret_); }
    bool hasSelection() const { return anchor_ != caret_; }
    QString selectedText() const;
    void setSelection(std::int64_t anchor, std::int64_t caret);
    void selectAll();
    // Puts the selected text on the clipboard.
    void copy() const;
    // Scrolls so that `offset` shows; `center` puts a far one mid-view.
    void ensureVisible(std::int64_t offset, bool center = false);

    // Ends what runs on its own: scrolling while a drag is outside the view,
    // an open context menu.
    void stop();
    // How many MiB the pane keeps, checked in the context menu's choices.
    void setScrollbackMiB(int mib) { scrollbackMiB_ = mib; }
    // The open context menu, if any.
    QMenu* contextMenu() const { return menu_; }

    // The row as shown (wrapped at the view's width) that holds byte
    // `offset`: from its first byte to past its last, the line break
    // included on a line's last row.
    void rowBounds(std::int64_t offset, std::int64_t* begin, std::int64_t* end) const;

    // Where byte `offset` shows, in viewport coordinates: empty when it is
    // not on screen.
    QRect characterRect(std::int64_t offset) const;
    // The offset shown at `point` (viewport coordinates), or -1 when no
    // text shows there.
    std::int64_t offsetAtPoint(QPoint point) const;

Q_SIGNALS:
    void selectionChanged();
    // New text told to screen readers: only while the view follows the end,
    // and only the end of what arrived (see announce()).
    void announced(int position, const QString& text);
    // The view caught up with text dropped from the front for the cap.
    void textDropped();
    // The operator chose in the context menu how much the panes keep.
    void scrollbackChosen(int mib);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    // The top of the view: a row of a segment.
    struct Pos {
        std::int64_t seg = 0;
        int row = 0;
        auto operator<=>(const Pos&) const = default;
    };
    using BlockPtr = LogLayouts::BlockPtr;

    // -- geometry (logview.cpp)
    qreal leftMargin() const;
    void relayout();
    void placeTop();
    Pos endTop() const;
    Pos moved(Pos from, std::int64_t rows) const;
    void setTop(Pos top);
    void updateScrollBar();
    // Walks the rows on screen from the top: fn(block, row, y) returns
    // false to stop.
    template <class Fn>
    void forVisibleRows(Fn fn) const;
    Pos posOf(std::int64_t offset) const;
    std::int64_t offsetNear(QPoint point) const;
    void announce();
    // The store dropped old text or changed since the view last caught up.
    bool stale() const { return syncPending_ || store_.dropped().bytes != seenDropped_.bytes; }
    // Moves every position the view keeps back by what the store dropped.
    void followDrops();

    // -- use (logviewinput.cpp)
    void setCaret(std::int64_t offset, bool extend);
    void moveByKey(QKeyEvent* event);
    std::int64_t nextPosition(std::int64_t offset, bool words) const;
    std::int64_t previousPosition(std::int64_t offset, bool words) const;
    std::int64_t rowMove(std::int64_t offset, std::int64_t rows) const;
    std::int64_t rowEdge(std::int64_t offset, bool end) const;
    void selectWordAt(std::int64_t offset);
    // The word (or the run of blanks or marks) that holds `offset`.
    void wordAt(std::int64_t offset, std::int64_t* begin, std::int64_t* end) const;
    // Extends the selection of a drag to the text at `point`: by characters,
    // or by whole words after a double click.
    void dragTo(QPoint point);
    // Where the caret shows: at the end of a row wrapped inside a word when
    // End put it there, else where its offset begins a row.
    Pos caretPos() const;
    // The start of the first or the last row on screen.
    std::int64_t shownRowStart(bool last) const;
    void openContextMenuByKey();
    void selectLineAt(std::int64_t offset);
    void selectionMade();
    void publishPrimary();
    void autoScroll();

    LogStore& store_;
    mutable LogLayouts layouts_;
    Pos top_;
    Pos endTop_;
    bool following_ = true;
    bool keepPlace_ = false;
    bool syncPending_ = false;
    bool settingBar_ = false;
    std::uint64_t generation_ = 0;
    std::int64_t lastLine_ = 0;
    std::int64_t announced_ = 0;  // bytes the screen reader has been told of
    LogStore::Dropped seenDropped_;

    std::int64_t anchor_ = 0;
    std::int64_t caret_ = 0;
    qreal goalX_ = -1;            // kept through up and down moves
    bool dragging_ = false;
    bool wordDrag_ = false;       // a drag that began with a double click
    std::int64_t wordBegin_ = 0;  // the word it began on
    std::int64_t wordEnd_ = 0;
    // The caret sits at the end of the row before the one its offset
    // begins: End on a row wrapped inside a word, whose last character
    // is then before the caret.
    bool caretAtRowEnd_ = false;
    QPoint dragPoint_;
    QTimer dragScroll_;
    QPointer<QMenu> menu_;
    qint64 doubleClickAt_ = -1;  // for the third click of a triple click
    qreal wheelRest_ = 0;
    int scrollbackMiB_ = 0;
};

}  // namespace gantrel
