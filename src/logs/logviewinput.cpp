// The log view in use: caret and selection by keyboard and mouse, copying,
// the primary selection and the context menu.

#include <QAccessible>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QTextLine>
#include <algorithm>
#include <climits>

#include "logs/logaccessible.h"
#include "logs/logview.h"
#include "logs/store/logstore.h"
#include "settings/translation.h"

namespace gantrel {

namespace {

// The primary selection, handed out only when another program asks for it:
// selecting a whole large log costs nothing until someone pastes it. Text
// that has been cleared or cut away since is no longer offered.
class SelectionMime : public QMimeData {
public:
    SelectionMime(const LogView* view, std::int64_t from, std::int64_t to)
        : view_(view),
          from_(from),
          to_(to),
          generation_(view->store().generation()),
          dropped_(view->store().dropped().bytes) {}

    QStringList formats() const override { return {QStringLiteral("text/plain")}; }
    bool hasFormat(const QString& type) const override { return type == u"text/plain"; }

protected:
    QVariant retrieveData(const QString& type, QMetaType) const override {
        if (type != u"text/plain" || !view_ || view_->store().generation() != generation_) return {};
        // Of text dropped for the scrollback cap since, what is left.
        const std::int64_t gone = view_->store().dropped().bytes - dropped_;
        if (to_ - gone <= 0) return {};
        return view_->store().text(std::max<std::int64_t>(from_ - gone, 0), to_ - gone);
    }

private:
    QPointer<const LogView> view_;
    std::int64_t from_;
    std::int64_t to_;
    std::uint64_t generation_;
    std::int64_t dropped_;
};

}  // namespace

QString LogView::selectedText() const { return store_.text(selectionStart(), selectionEnd()); }

void LogView::setSelection(std::int64_t anchor, std::int64_t caret) {
    const std::int64_t size = store_.size();
    caretAtRowEnd_ = false;
    anchor_ = store_.charStart(std::clamp<std::int64_t>(anchor, 0, size));
    caret_ = store_.charStart(std::clamp<std::int64_t>(caret, 0, size));
    QAccessibleTextSelectionEvent selection(this, accessibleOffset(store_.utf16At(selectionStart())),
                                            accessibleOffset(store_.utf16At(selectionEnd())));
    QAccessible::updateAccessibility(&selection);
    QAccessibleTextCursorEvent cursor(this, accessibleOffset(store_.utf16At(caret_)));
    QAccessible::updateAccessibility(&cursor);
    Q_EMIT selectionChanged();
    viewport()->update();
}

void LogView::setCaret(std::int64_t offset, bool extend) {
    setSelection(extend ? anchor_ : offset, offset);
}

LogView::Pos LogView::caretPos() const {
    const Pos at = posOf(caret_);
    if (!caretAtRowEnd_) return at;
    const Pos before = moved(at, -1);
    return before < at ? before : at;
}


void LogView::selectAll() {
    setSelection(0, store_.size());
    selectionMade();
}

void LogView::copy() const {
    if (!hasSelection()) return;
    QGuiApplication::clipboard()->setText(selectedText(), QClipboard::Clipboard);
}

void LogView::selectionMade() { publishPrimary(); }

void LogView::publishPrimary() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection() || !hasSelection()) return;
    clipboard->setMimeData(new SelectionMime(this, selectionStart(), selectionEnd()), QClipboard::Selection);
}

std::int64_t LogView::nextPosition(std::int64_t offset, bool words) const {
    const auto mode = words ? QTextLayout::SkipWords : QTextLayout::SkipCharacters;
    BlockPtr b = layouts_.block(store_.segmentAt(offset));
    const qsizetype index = b->indexOf(offset);
    if (index < b->text().size()) return b->offsetOf(b->layout.nextCursorPosition(int(index), mode));
    if (b->segment.lastOfLine) return std::min(offset + 1, store_.size());  // over the line break
    b = layouts_.block(b->number + 1);
    return b->offsetOf(b->layout.nextCursorPosition(0, mode));
}

std::int64_t LogView::previousPosition(std::int64_t offset, bool words) const {
    const auto mode = words ? QTextLayout::SkipWords : QTextLayout::SkipCharacters;
    BlockPtr b = layouts_.block(store_.segmentAt(offset));
    const qsizetype index = b->indexOf(offset);
    if (index > 0) return b->offsetOf(b->layout.previousCursorPosition(int(index), mode));
    if (offset == 0) return 0;
    if (b->segment.index == 0) return offset - 1;  // to the end of the line before
    b = layouts_.block(b->number - 1);
    return b->offsetOf(b->layout.previousCursorPosition(int(b->text().size()), mode));
}

std::int64_t LogView::rowMove(std::int64_t offset, std::int64_t rows) const {
    const Pos to = moved(offset == caret_ ? caretPos() : posOf(offset), rows);
    const BlockPtr b = layouts_.block(to.seg);
    const QTextLine line = b->layout.lineAt(to.row);
    int index = line.xToCursor(goalX_);
    // The end of a wrapped row is the start of the next one: stay before it.
    if (index >= line.textStart() + line.textLength() && index > line.textStart() &&
        (to.row + 1 < b->rows() || !b->segment.lastOfLine))
        index = b->layout.previousCursorPosition(index);
    return b->offsetOf(index);
}

std::int64_t LogView::rowEdge(std::int64_t offset, bool end) const {
    const Pos at = offset == caret_ ? caretPos() : posOf(offset);
    const BlockPtr b = layouts_.block(at.seg);
    const QTextLine line = b->layout.lineAt(at.row);
    if (!end) return b->offsetOf(line.textStart());
    int index = line.textStart() + line.textLength();
    // A row wrapped at a blank ends before the blank; one wrapped inside a
    // word ends after its last character, which is where the next row
    // begins (the caret is then shown at this row's end).
    if (index > line.textStart() && (at.row + 1 < b->rows() || !b->segment.lastOfLine) &&
        b->text().at(index - 1).isSpace())
        index = b->layout.previousCursorPosition(index);
    return b->offsetOf(index);
}

void LogView::moveByKey(QKeyEvent* event) {
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    const bool words = event->modifiers() & Qt::ControlModifier;
    const int page = std::max(1, int(viewport()->height() / QFontMetricsF(font()).height()) - 1);
    const bool movingKey = event->key() == Qt::Key_Left || event->key() == Qt::Key_Right ||
                           event->key() == Qt::Key_Up || event->key() == Qt::Key_Down ||
                           event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown ||
                           ((event->key() == Qt::Key_Home || event->key() == Qt::Key_End) && !words);
    if (movingKey && !extend && characterRect(caret_).isEmpty()) {
        // The caret is off screen (after opening it is at the top of a log
        // that shows its end): a key moves from what is shown, not from
        // there. From the top row when the caret is above, else the last.
        const std::int64_t from = shownRowStart(!(caretPos() < top_));
        caretAtRowEnd_ = false;
        anchor_ = caret_ = from;
        goalX_ = -1;
    }
    bool vertical = false;
    bool atRowEnd = false;
    std::int64_t to = caret_;
    switch (event->key()) {
    case Qt::Key_Left:
        to = hasSelection() && !extend ? selectionStart() : previousPosition(caret_, words);
        break;
    case Qt::Key_Right:
        to = hasSelection() && !extend ? selectionEnd() : nextPosition(caret_, words);
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        vertical = true;
        if (goalX_ < 0) {
            const Pos at = caretPos();
            const BlockPtr b = layouts_.block(at.seg);
            goalX_ = b->layout.lineAt(at.row).cursorToX(int(b->indexOf(caret_)));
        }
        const bool up = event->key() == Qt::Key_Up || event->key() == Qt::Key_PageUp;
        const bool paging = event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown;
        const std::int64_t rows = (paging ? page : 1) * (up ? -1 : 1);
        to = rowMove(caret_, rows);
        if (paging) setTop(moved(top_, rows));
        break;
    }
    case Qt::Key_Home:
        to = words ? 0 : rowEdge(caret_, false);
        break;
    case Qt::Key_End:
        if (words) {
            to = store_.size();
        } else {
            const Pos row = caretPos();
            to = rowEdge(caret_, true);
            atRowEnd = posOf(to) != row;  // the end of a row wrapped inside a word
        }
        break;
    default:
        event->ignore();
        return;
    }
    if (!vertical) goalX_ = -1;
    setCaret(to, extend);
    caretAtRowEnd_ = atRowEnd;
    ensureVisible(caret_);
    if (extend) selectionMade();
    event->accept();
}

void LogView::keyPressEvent(QKeyEvent* event) {
    if (stale()) sync();
    if (event == QKeySequence::Copy) {
        copy();
        event->accept();
    } else if (event == QKeySequence::SelectAll) {
        selectAll();
        event->accept();
    } else if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        openContextMenuByKey();
        event->accept();
    } else {
        // Anything else (Escape closes the find bar or the window) goes on
        // to the parent.
        moveByKey(event);
    }
}

bool LogView::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key == QKeySequence::Copy || key == QKeySequence::SelectAll) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void LogView::mousePressEvent(QMouseEvent* event) {
    if (stale()) sync();
    if (event->button() != Qt::LeftButton) return;
    const std::int64_t at = offsetNear(event->position().toPoint());
    goalX_ = -1;
    const auto sinceDouble = event->timestamp() - quint64(doubleClickAt_);
    if (doubleClickAt_ >= 0 && sinceDouble < quint64(QApplication::doubleClickInterval())) {
        doubleClickAt_ = -1;
        selectLineAt(at);
        return;
    }
    setCaret(at, event->modifiers() & Qt::ShiftModifier);
    dragging_ = true;
    wordDrag_ = false;
}

void LogView::dragTo(QPoint point) {
    const std::int64_t at = offsetNear(point);
    if (!wordDrag_) {
        setCaret(at, true);
        return;
    }
    // Whole words from the one double-clicked to the one under the pointer.
    std::int64_t begin = 0, end = 0;
    wordAt(at, &begin, &end);
    if (begin < wordBegin_)
        setSelection(wordEnd_, begin);
    else
        setSelection(wordBegin_, std::max(end, wordEnd_));
}

void LogView::mouseMoveEvent(QMouseEvent* event) {
    if (stale()) sync();
    if (!dragging_ || !(event->buttons() & Qt::LeftButton)) return;
    dragPoint_ = event->position().toPoint();
    if (dragPoint_.y() < 0 || dragPoint_.y() >= viewport()->height()) {
        if (!dragScroll_.isActive()) dragScroll_.start();
        return;
    }
    dragScroll_.stop();
    dragTo(dragPoint_);
}

void LogView::autoScroll() {
    // Dragging past the top or the bottom scrolls, faster the further out.
    const int y = dragPoint_.y();
    const int height = viewport()->height();
    const std::int64_t rows = y < 0 ? -(1 + -y / 20) : y >= height ? 1 + (y - height) / 20 : 0;
    if (rows == 0) return;
    setTop(moved(top_, rows));
    dragTo(dragPoint_);
}

void LogView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !dragging_) return;
    dragging_ = false;
    wordDrag_ = false;
    dragScroll_.stop();
    selectionMade();
}

void LogView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (stale()) sync();
    if (event->button() != Qt::LeftButton) return;
    selectWordAt(offsetNear(event->position().toPoint()));
    doubleClickAt_ = qint64(event->timestamp());
    // Dragging on from here extends the selection by words.
    wordBegin_ = selectionStart();
    wordEnd_ = selectionEnd();
    wordDrag_ = true;
    dragging_ = true;
}

void LogView::wordAt(std::int64_t offset, std::int64_t* begin, std::int64_t* end) const {
    const BlockPtr b = layouts_.block(store_.segmentAt(offset));
    const auto index = int(b->indexOf(offset));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, b->text());
    finder.setPosition(index);
    qsizetype from = finder.isAtBoundary() ? index : finder.toPreviousBoundary();
    finder.setPosition(index);
    qsizetype to = finder.toNextBoundary();
    if (from < 0) from = 0;
    if (to < 0) to = b->text().size();
    *begin = b->offsetOf(from);
    *end = b->offsetOf(to);
}

void LogView::selectWordAt(std::int64_t offset) {
    std::int64_t begin = 0, end = 0;
    wordAt(offset, &begin, &end);
    setSelection(begin, end);
    selectionMade();
}

void LogView::selectLineAt(std::int64_t offset) {
    const std::int64_t line = store_.lineAt(offset);
    setSelection(store_.lineStart(line), std::min(store_.lineEnd(line) + 1, store_.size()));
    selectionMade();
}

void LogView::openContextMenuByKey() {
    // At the caret when it shows, else at the top left of the text.
    QRect at = characterRect(caret_);
    if (at.isEmpty()) at = QRect(QPoint(int(leftMargin()), 0), QSize(1, 1));
    const QPoint point = at.bottomLeft();
    QContextMenuEvent event(QContextMenuEvent::Keyboard, point, viewport()->mapToGlobal(point));
    contextMenuEvent(&event);
}

void LogView::contextMenuEvent(QContextMenuEvent* event) {
    if (stale()) sync();
    // Shown without a loop of its own: nothing waits on it, so a window
    // closed underneath it is never touched afterwards.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (menu_) menu_->close();
    menu_ = menu;
    QAction* copyAction = menu->addAction(T("Copy"));
    copyAction->setObjectName(QStringLiteral("act_copy"));
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(hasSelection());
    connect(copyAction, &QAction::triggered, this, [this] { copy(); });
    QAction* allAction = menu->addAction(T("Select all"));
    allAction->setObjectName(QStringLiteral("act_selectall"));
    allAction->setShortcut(QKeySequence::SelectAll);
    allAction->setEnabled(!store_.empty());
    connect(allAction, &QAction::triggered, this, [this] { selectAll(); });
    menu->addSeparator();
    QMenu* keep = menu->addMenu(T("&Keep the newest"));
    keep->setObjectName(QStringLiteral("mnu_scrollback"));
    auto* group = new QActionGroup(keep);
    std::vector<int> choices{64, 256, 1024, 4096};
    if (std::find(choices.begin(), choices.end(), scrollbackMiB_) == choices.end() && scrollbackMiB_ > 0) {
        choices.push_back(scrollbackMiB_);
        std::sort(choices.begin(), choices.end());
    }
    for (const int mib : choices) {
        // The first digits differ (6, 2, 1, 4): each is the entry's key.
        QAction* a = keep->addAction(T("&%1 MiB").arg(mib));
        a->setObjectName(QStringLiteral("act_keep%1").arg(mib));
        a->setCheckable(true);
        a->setChecked(mib == scrollbackMiB_);
        group->addAction(a);
        // The entry already chosen changes nothing, the settings file included.
        connect(a, &QAction::triggered, this, [this, mib] {
            if (mib != scrollbackMiB_) Q_EMIT scrollbackChosen(mib);
        });
    }
    menu->popup(event->globalPos());
}

void LogView::stop() {
    dragScroll_.stop();
    dragging_ = false;
    if (menu_) menu_->close();
}

void LogView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void LogView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

}  // namespace gantrel
