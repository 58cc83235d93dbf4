// The log view in use, on a pane of its own: following the end, selecting
// and copying with keyboard and mouse, the context menu, find, and what a
// screen reader is told and can ask.

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "logs/logfindbar.h"
#include "logs/logpane.h"
#include "logs/logview.h"
#include "support/widgets.h"

namespace gantrel {
namespace {

using test::namedChild;

// Each test gets a fresh 600 by 400 pane, shown and exposed before it starts, so geometry queries
// such as characterRect work on a real layout.
class LogViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        pane = std::make_unique<LogPane>(QStringLiteral("Heading"), QStringLiteral("plc"), nullptr);
        pane->resize(600, 400);
        pane->show();
        // ASSERT in SetUp stops the test if the window never becomes exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
        view = pane->view();
    }
    // Appends raw bytes to the pane's store, then calls sync. This makes the view take in the
    // change before the next line checks it, instead of waiting for the event loop.
    void add(const std::string& text) {
        pane->store().append(text);
        view->sync();
    }
    // `count` lines "line <n>".
    static std::string lines(int count, int from = 0) {
        std::string out;
        for (int i = from; i < from + count; ++i) out += "line " + std::to_string(i) + "\n";
        return out;
    }
    // Reads the system clipboard, which copy actions in the view write to.
    QString clipboard() { return QGuiApplication::clipboard()->text(); }

    std::unique_ptr<LogPane> pane;
    LogView* view = nullptr;
};

// The view keeps following new text only while its scroll bar is at the maximum. Once scrolled up,
// appends leave the scroll position alone.
TEST_F(LogViewTest, FollowsTheEndOnlyWhileItShowsIt) {
    EXPECT_TRUE(view->showsEnd());  // empty
    add(lines(500));
    QScrollBar* bar = view->verticalScrollBar();
    EXPECT_TRUE(view->showsEnd());
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_FALSE(view->characterRect(view->store().lineStart(499)).isEmpty());

    // Many appends before the view catches up: still at the end afterwards.
    for (int i = 0; i < 20; ++i) {
        // Here storeChanged is called without sync, so the view catches up later through the event
        // loop. The wait below checks that it still ends at the bottom.
        pane->store().append(lines(10, 500 + 10 * i));
        view->storeChanged();
    }
    // 700 lines are in by now, so a maximum above 650 shows the view has caught up with most of
    // them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() == bar->maximum() && bar->maximum() > 650; }, 5000));
    EXPECT_FALSE(view->characterRect(view->store().lineStart(699)).isEmpty());

    // Value 100 is away from the end, so following stops.
    bar->setValue(100);
    EXPECT_FALSE(view->showsEnd());
    add(lines(50, 700));
    EXPECT_EQ(bar->value(), 100);
    EXPECT_TRUE(view->characterRect(view->store().lineStart(749)).isEmpty());
    // Back at the end, it follows again; so does a cleared pane.
    bar->setValue(bar->maximum());
    EXPECT_TRUE(view->showsEnd());
    bar->setValue(0);
    // Clearing from a non-end position still turns following back on.
    pane->clear();
    EXPECT_TRUE(view->showsEnd());
    add(lines(300));
    EXPECT_EQ(bar->value(), bar->maximum());
}

// The cleared text disappears at once, but the memory is handed back in steps from the event loop.
TEST_F(LogViewTest, ClearScreenGivesTheMemoryBackFromTheEventLoop) {
    // The memory used by an empty store is the level that must come back after clearing.
    const std::int64_t empty = pane->store().memoryUsed();
    std::string text;
    while (text.size() < (24u << 20)) text += lines(1000, int(text.size()));
    add(text);
    // 24 << 20 is 24 MiB of text, so the store must use more than that above the empty level.
    ASSERT_GT(pane->store().memoryUsed(), empty + (24 << 20));
    pane->clearButton()->click();
    EXPECT_EQ(view->text(), "");
    // Right after the click, memory is still above the empty level, which shows it is freed
    // gradually rather than inside the click.
    EXPECT_GT(pane->store().memoryUsed(), empty);  // not all at once
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane->store().memoryUsed() == empty; }, 10000));
}

// Shrinking the pane while it shows the end must keep the last line visible.
TEST_F(LogViewTest, ResizedViewThatShowedTheEndStillShowsIt) {
    add(lines(400));
    pane->resize(300, 250);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->height() < 250; }, 5000));
    EXPECT_TRUE(view->showsEnd());
    EXPECT_FALSE(view->characterRect(view->store().lineStart(399)).isEmpty());
}

// About 2 MiB of words with no newline, so the store holds a single line that must wrap into many
// rows.
TEST_F(LogViewTest, OneHugeLineShowsItsEndAndWraps) {
    std::string huge;
    for (int i = 0; huge.size() < (2u << 20); ++i) huge += "w" + std::to_string(i) + " ";
    add(huge);
    EXPECT_EQ(view->store().lineCount(), 1);
    EXPECT_TRUE(view->showsEnd());
    // The last character shows, and rows above it belong to the same line.
    const QRect last = view->characterRect(view->store().size() - 1);
    ASSERT_FALSE(last.isEmpty());
    EXPECT_GT(last.top(), view->viewport()->height() / 2);
    // The offset at the view's top left must lie within the last 100000 bytes and before the last
    // 10. So the top row is an earlier row of the same huge line, not its start.
    const std::int64_t above = view->offsetAtPoint(QPoint(10, 5));
    EXPECT_GT(above, std::int64_t(huge.size()) - 100000);
    EXPECT_LT(above, std::int64_t(huge.size()) - 10);
}

// Each Shift+Right adds exactly one character, whether it takes 1, 2, 3 or 4 bytes. Home without
// Shift drops the selection, and Ctrl+Shift+End then selects from the caret's line start to the
// end of the text.
TEST_F(LogViewTest, KeyboardSelectsWholeCharactersOfEveryWidth) {
    add("a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x99\x82z\nsecond line\nthird\n");
    view->setFocus();
    view->setSelection(0, 0);
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char* selected;
    } steps[] = {
        {Qt::Key_Right, Qt::ShiftModifier, "a"},
        {Qt::Key_Right, Qt::ShiftModifier, "a\xC3\xA4"},
        {Qt::Key_Right, Qt::ShiftModifier, "a\xC3\xA4\xE2\x82\xAC"},
        {Qt::Key_Right, Qt::ShiftModifier, "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x99\x82"},
        {Qt::Key_End, Qt::ShiftModifier, "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x99\x82z"},
        {Qt::Key_Right, Qt::ShiftModifier, "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x99\x82z\n"},
        {Qt::Key_Down, Qt::ShiftModifier, "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x99\x82z\nsecond line\n"},
        {Qt::Key_Left, Qt::ShiftModifier, "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x99\x82z\nsecond line"},
        {Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier, "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x99\x82z\nsecond "},
        {Qt::Key_Home, Qt::NoModifier, ""},
        {Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier, "second line\nthird\n"},
    };
    for (const auto& s : steps) {
        QTest::keyClick(view, s.key, s.mods);
        EXPECT_EQ(view->selectedText(), QString::fromUtf8(s.selected)) << "after key " << s.key;
    }
}

// Every key moves the caret to a line near the shown end (above 400 of 500) and keeps the top out
// of view. The old caret at offset 0 is not used as the starting point.
TEST_F(LogViewTest, KeysMoveFromWhatIsShownWhenTheCaretIsOffScreen) {
    add(lines(500));
    view->setFocus();
    const Qt::Key keys[] = {Qt::Key_PageUp, Qt::Key_Up, Qt::Key_Down, Qt::Key_Left,
                            Qt::Key_Right, Qt::Key_Home, Qt::Key_End, Qt::Key_PageDown};
    for (const Qt::Key key : keys) {
        SCOPED_TRACE(key);
        view->setSelection(0, 0);  // as after opening: the caret at the top, the view at the end
        view->scrollToEnd();
        // Precondition: offset 0 is off screen, so the caret is not visible before the key is
        // pressed.
        ASSERT_TRUE(view->characterRect(0).isEmpty());
        QTest::keyClick(view, key);
        EXPECT_GT(view->store().lineAt(view->caret()), 400);
        EXPECT_FALSE(view->characterRect(view->caret()).isEmpty());
        EXPECT_TRUE(view->characterRect(0).isEmpty());
    }
    // With Shift the selection still grows from the caret, wherever it is.
    view->setSelection(0, 0);
    view->scrollToEnd();
    // With Shift, growth starts from the caret at 0, so Down selects the whole first line.
    QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(view->selectedText(), "line 0\n");
}

// The pane is narrowed so that a single text line wraps into several rows.
TEST_F(LogViewTest, EndReachesTheLastCharacterOfAWrappedRow) {
    pane->resize(300, 400);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->width() <= 300; }, 5000));
    struct Case {
        const char* what;
        std::string text;
        bool wrappedInWord;
    } cases[] = {
        {"wrapped inside a word", std::string(400, 'x') + "\n", true},
        {"wrapped at a blank", [] {
             std::string t;
             for (int i = 0; i < 40; ++i) t += "word" + std::to_string(i % 10) + " ";
             return t + "\n";
         }(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pane->clear();
        add(c.text);
        view->setFocus();
        view->setSelection(0, 0);
        QTest::keyClick(view, Qt::Key_End, Qt::ShiftModifier);
        // selectionEnd is where Shift+End stopped. The checks below need its character just before
        // it on the first row.
        const std::int64_t end = view->selectionEnd();
        const int firstRow = view->characterRect(0).top();
        ASSERT_GT(end, 10);
        EXPECT_EQ(view->characterRect(end - 1).top(), firstRow);  // the row's last character is in
        EXPECT_NE(view->selectedText().back(), u' ');
        // When the wrap falls inside a word, the next character starts a new row. When the wrap
        // falls at a blank, End stops just before that blank, so the byte at `end` is ' '.
        if (c.wrappedInWord)
            EXPECT_GT(view->characterRect(end).top(), firstRow);  // the next one begins the next row
        else
            EXPECT_EQ(view->store().byteAt(end), ' ');
        // End again stays; Home goes back to the start of the same row.
        QTest::keyClick(view, Qt::Key_End);
        EXPECT_EQ(view->caret(), end);
        QTest::keyClick(view, Qt::Key_Home);
        EXPECT_EQ(view->caret(), 0);
    }
}

// After a double click, dragging extends the selection in whole words, both forwards and backwards
// from the word first chosen. Offsets in "alpha beta gamma delta": alpha 0 to 4, beta 6 to 9,
// gamma 11 to 15, delta 17 to 21.
TEST_F(LogViewTest, DoubleClickThenDragExtendsByWords) {
    add("alpha beta gamma delta\n");
    auto inside = [&](std::int64_t offset) { return view->characterRect(offset).center(); };
    auto move = [&](QPoint to) {
        QMouseEvent event(QEvent::MouseMove, to, view->viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
    };
    // Offset 7 lies inside "beta".
    const QPoint beta = inside(7);
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, beta);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, beta);
    // The second press comes 10 ms later. Together with the double-click event sent by hand, this
    // makes the view treat it as a double click.
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, beta, 10);
    QMouseEvent dclick(QEvent::MouseButtonDblClick, beta, view->viewport()->mapToGlobal(beta), Qt::LeftButton,
                       Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &dclick);
    EXPECT_EQ(view->selectedText(), "beta");
    struct Step {
        std::int64_t at;
        const char* selected;
    } steps[] = {{13, "beta gamma"}, {19, "beta gamma delta"}, {8, "beta"}, {2, "alpha beta"}};
    for (const auto& st : steps) {
        move(inside(st.at));
        EXPECT_EQ(view->selectedText(), st.selected) << "at " << st.at;
    }
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, inside(2));
    EXPECT_EQ(view->selectedText(), "alpha beta");
    // A later plain drag goes by characters again.
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, inside(13), 1000);
    move(inside(15));
    EXPECT_EQ(view->selectedText(), "mm");
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, inside(15));
}

// Shift+F10 opens the context menu from the keyboard. The copy action is found by its object name,
// act_copy.
TEST_F(LogViewTest, ShiftF10OpensTheContextMenu) {
    add("alpha\n");
    view->setFocus();
    QTest::keyClick(view, Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->contextMenu() && view->contextMenu()->isVisible(); }, 5000));
    EXPECT_NE(view->contextMenu()->findChild<QAction*>("act_copy"), nullptr);
    view->contextMenu()->close();
}

// About 3 MiB of lines mixing two-byte and four-byte characters, appended in 16384-byte pieces.
// Some piece boundaries therefore fall inside a character.
TEST_F(LogViewTest, CopyAndSelectAllAcrossChunks) {
    std::string text;
    for (int i = 0; text.size() < 3 * 1024 * 1024; ++i) text += "\xC3\xA4 line " + std::to_string(i) + " \xF0\x9F\x99\x82\n";
    for (std::size_t at = 0; at < text.size(); at += 16384) pane->store().append(text.substr(at, 16384));
    view->sync();
    view->setFocus();
    // A selection across the first chunk boundary, copied with Ctrl+C.
    const std::int64_t from = LogStore::kChunk - 1000, to = LogStore::kChunk + 1000;
    view->setSelection(view->store().charStart(from), view->store().charStart(to));
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard(), QString::fromStdString(text.substr(std::size_t(view->store().charStart(from)),
                                                              std::size_t(view->store().charStart(to) -
                                                                          view->store().charStart(from)))));
    // Ctrl+A then Ctrl+C must copy the full 3 MiB, across every chunk.
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard(), QString::fromStdString(text));
}

// "first line here\n" is 16 bytes, so 16 + 7 is the 'w' of "words" and 16 + 12 is the blank after
// it.
TEST_F(LogViewTest, MouseSelectsByDragWordAndLine) {
    add("first line here\nsecond words there\nthird\n");
    // Just right of a character's left edge: the gap before it.
    auto before = [&](std::int64_t offset) {
        const QRect r = view->characterRect(offset);
        return QPoint(r.left() + 1, r.center().y());
    };
    const QPoint start = before(16 + 7);  // "words"
    const QPoint end = before(16 + 12);   // the blank before "there"
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, start);
    QMouseEvent move(QEvent::MouseMove, end, view->viewport()->mapToGlobal(end), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    EXPECT_EQ(view->selectedText(), "words");
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, end);
    EXPECT_EQ(view->selectedText(), "words");
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, before(2));
    EXPECT_EQ(view->selectedText(), "first");
    // Clicking far below the text puts the caret at its end.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(10, view->viewport()->height() - 2), 600);
    EXPECT_EQ(view->caret(), view->store().size());
}

// Opens the menu with a context-menu event sent to the viewport, then waits for any visible QMenu
// child of the view. Both actions are found by their object names.
TEST_F(LogViewTest, ContextMenuCopiesAndSelectsAll) {
    add("alpha\nbeta\n");
    auto menuAfterRightClick = [&] {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), view->viewport()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(view->viewport(), &event);
        QMenu* menu = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            for (QMenu* m : view->findChildren<QMenu*>())
                if (m->isVisible()) menu = m;
            return menu != nullptr;
        }, 5000));
        return menu;
    };
    QMenu* menu = menuAfterRightClick();
    ASSERT_NE(menu, nullptr);
    QAction* copy = menu->findChild<QAction*>("act_copy");
    QAction* all = menu->findChild<QAction*>("act_selectall");
    ASSERT_TRUE(copy && all);
    EXPECT_EQ(copy->text(), "Copy");
    EXPECT_EQ(all->text(), "Select all");
    // Copy is disabled while the selection is empty.
    EXPECT_FALSE(copy->isEnabled());  // nothing selected yet
    all->trigger();
    menu->close();
    EXPECT_EQ(view->selectedText(), "alpha\nbeta\n");
    menu = menuAfterRightClick();
    ASSERT_NE(menu, nullptr);
    copy = menu->findChild<QAction*>("act_copy");
    ASSERT_TRUE(copy && copy->isEnabled());
    copy->trigger();
    menu->close();
    EXPECT_EQ(clipboard(), "alpha\nbeta\n");
}

// "Needle one" begins 3 bytes before the first chunk boundary, so its match crosses that boundary.
// The 600000 dashes make the log larger than one search window.
TEST_F(LogViewTest, FindBarFindsBothWaysAndSaysWhenNothingIsThere) {
    // Matches on both sides of a chunk boundary, in a log larger than one
    // search window.
    std::string text(LogStore::kChunk - 3, '.');
    text += "Needle one\n" + std::string(600000, '-') + "\nneedle two\n";
    for (std::size_t at = 0; at < text.size(); at += 16384) pane->store().append(text.substr(at, 16384));
    view->sync();
    // The pane is activated so that Ctrl+F reaches the view and focus can move to the field.
    pane->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(pane.get()));
    view->setFocus();
    view->setSelection(0, 0);

    LogFindBar* bar = pane->findBar();
    EXPECT_FALSE(bar->isVisible());
    QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(bar->isVisible());
    QLineEdit* field = namedChild<QLineEdit>(pane.get(), "txt_findplc");
    EXPECT_TRUE(field->hasFocus());
    // Searches run in slices from the event loop. settled waits up to 20 s until the bar reports
    // the search has finished.
    auto settled = [&] { return QTest::qWaitFor([&] { return !bar->searching(); }, 20000); };
    const std::int64_t first = LogStore::kChunk - 3;
    // "Needle one\n" is 11 bytes and the dashes plus their newline are 600001 bytes, so `second`
    // is where "needle two" starts.
    const std::int64_t second = first + 11 + 600001;

    QTest::keyClicks(field, "needle");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(settled());
    EXPECT_EQ(view->selectionStart(), first);
    EXPECT_EQ(view->selectedText(), "Needle");
    EXPECT_FALSE(view->characterRect(first).isEmpty());  // scrolled into view
    QTest::keyClick(field, Qt::Key_F3);
    ASSERT_TRUE(settled());
    EXPECT_EQ(view->selectionStart(), second);
    // F3 from the last match wraps to the first. Shift+F3 from the first wraps back to the last.
    QTest::keyClick(field, Qt::Key_F3);  // round the end
    ASSERT_TRUE(settled());
    EXPECT_EQ(view->selectionStart(), first);
    QTest::keyClick(field, Qt::Key_F3, Qt::ShiftModifier);
    ASSERT_TRUE(settled());
    EXPECT_EQ(view->selectionStart(), second);
    EXPECT_EQ(namedChild<QLabel>(pane.get(), "lbl_foundplc")->text(), "");

    // With case matching on, only the lower-case "needle two" matches, so Return keeps landing on
    // `second`.
    namedChild<QCheckBox>(pane.get(), "ckb_caseplc")->setChecked(true);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(settled());
    EXPECT_EQ(view->selectionStart(), second);  // only the lower-case one now
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(settled());
    EXPECT_EQ(view->selectionStart(), second);

    field->selectAll();
    QTest::keyClicks(field, "haystack");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(settled());
    EXPECT_EQ(namedChild<QLabel>(pane.get(), "lbl_foundplc")->text(), "not found");
    // A failed search sets the label to "not found" but leaves the selection from the last hit.
    EXPECT_EQ(view->selectionStart(), second);  // the selection stays

    // Escape leaves the bar, not the pane.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(pane->isVisible());
    EXPECT_TRUE(view->hasFocus());
}

// While the find bar is open, a hit is kept on screen even as text is appended. Closing the bar,
// or scrolling to the end by hand, makes the view follow the end again.
TEST_F(LogViewTest, AFindHitStaysInViewUntilTheBarClosesOrTheViewIsBroughtToTheEnd) {
    add(lines(500));
    LogFindBar* bar = pane->findBar();
    // Sets the field, starts a forward search and waits for it to finish. The result is false on
    // timeout.
    auto findHit = [&](const char* what) {
        bar->field()->setText(QString::fromLatin1(what));
        bar->findNext();
        return QTest::qWaitFor([&] { return !bar->searching(); }, 20000);
    };
    auto lastLineShows = [&] {
        return !view->characterRect(view->store().lineStart(view->store().lineCount() - 2)).isEmpty();
    };
    struct Case {
        const char* what;
        const char* needle;  // on the last screen, or far above it
    } cases[] = {{"hit near the end", "line 495"}, {"hit far up", "line 20\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view->scrollToEnd();
        ASSERT_TRUE(view->showsEnd());
        ASSERT_TRUE(findHit(c.needle));
        const std::int64_t hit = view->selectionStart();
        // Three rounds of 100 new lines each. After each round the hit must still be on screen,
        // which means the view stopped following.
        for (int round = 0; round < 3; ++round) {
            add(lines(100, 1000 + 100 * round));
            EXPECT_FALSE(view->characterRect(hit).isEmpty()) << "round " << round;
        }
        EXPECT_FALSE(view->showsEnd());
        // Closing the bar: the view follows the end again.
        QTest::keyClick(bar->field(), Qt::Key_Escape);
        EXPECT_FALSE(bar->isVisible());
        EXPECT_TRUE(view->showsEnd());
        add(lines(10, 5000));
        EXPECT_TRUE(lastLineShows());
    }
    // Brought back to the end by the operator while the bar still shows the hit.
    ASSERT_TRUE(findHit("line 21\n"));
    add(lines(100, 6000));
    QScrollBar* scroll = view->verticalScrollBar();
    // Scrolling to the maximum by hand resumes following even though the bar stays open.
    scroll->setValue(scroll->maximum());
    add(lines(100, 7000));
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(view->showsEnd());
    EXPECT_TRUE(lastLineShows());
}

TEST_F(LogViewTest, FindSurvivesAClearWhileSearching) {
    // 48 << 20 bytes before "target" is more than one slice can search, so the search is still
    // running when the pane is cleared.
    add(std::string(48 << 20, 'x') + "target\n");
    pane->findBar()->field()->setText("target");
    pane->findBar()->findNext();
    ASSERT_TRUE(pane->findBar()->searching());  // far more than one slice can look through
    pane->clear();
    add("new target\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->findBar()->searching(); }, 20000));
    // The search ends on the text appended after the clear. "new " is 4 bytes, so the match starts
    // at offset 4.
    EXPECT_EQ(view->selectedText(), "target");
    EXPECT_EQ(view->selectionStart(), 4);
}

// The accessible text of a pane of several chunks, as a screen reader asks.
TEST_F(LogViewTest, AccessibleTextAnswersForALargePane) {
    // Lines of "ä<n> 🙂 end" until the text is past 2 MiB. The accessible interface works in UTF-16
    // units, where ä counts 1 and the emoji counts 2, while the store works in bytes.
    std::string text;
    for (int i = 0; text.size() < 2 * 1024 * 1024 + 5000; ++i)
        text += "\xC3\xA4" + std::to_string(i) + " \xF0\x9F\x99\x82 end\n";
    add(text);
    const QString whole = QString::fromStdString(text);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::EditableText);
    EXPECT_EQ(iface->text(QAccessible::Name), "Heading");
    EXPECT_TRUE(iface->state().readOnly);
    EXPECT_TRUE(iface->state().multiLine);
    QAccessibleTextInterface* t = iface->textInterface();
    ASSERT_NE(t, nullptr);
    // characterCount counts UTF-16 units of the whole text, not bytes.
    ASSERT_EQ(t->characterCount(), whole.size());

    // Lines across the chunk boundary, by UTF-16 offsets.
    const LogStore& store = view->store();
    // The line holding byte kChunk. The lines two before and two after are converted with utf16At
    // into accessible offsets.
    const std::int64_t line = store.lineAt(LogStore::kChunk);
    const int before = int(store.utf16At(store.lineStart(line - 2)));
    const int after = int(store.utf16At(store.lineStart(line + 2)));
    EXPECT_EQ(t->text(before, after), whole.mid(before, after - before));

    // The line under the caret, and the lines around it.
    const int edge = int(store.utf16At(store.lineStart(line)));
    const int lineStart = edge;
    // lineEnd is one past the newline, so a line boundary includes its line break.
    const int lineEnd = int(whole.indexOf(u'\n', edge) + 1);
    t->setCursorPosition(edge);
    EXPECT_EQ(t->cursorPosition(), edge);
    int s = -1, e = -1;
    EXPECT_EQ(t->textAtOffset(t->cursorPosition(), QAccessible::LineBoundary, &s, &e),
              whole.mid(lineStart, lineEnd - lineStart));
    EXPECT_EQ(s, lineStart);
    EXPECT_EQ(e, lineEnd);
    t->textAfterOffset(edge, QAccessible::LineBoundary, &s, &e);
    EXPECT_EQ(s, lineEnd);
    t->textBeforeOffset(edge, QAccessible::LineBoundary, &s, &e);
    EXPECT_EQ(e, lineStart);
    // A character beyond U+FFFF is one character of two units.
    const int emoji = int(whole.indexOf(QString::fromUtf8("\xF0\x9F\x99\x82"), edge));
    EXPECT_EQ(t->textAtOffset(emoji, QAccessible::CharBoundary, &s, &e), QString::fromUtf8("\xF0\x9F\x99\x82"));
    EXPECT_EQ(e - s, 2);
    EXPECT_EQ(t->textAtOffset(emoji + 3, QAccessible::WordBoundary, &s, &e), "end");
    // NoBoundary does not hand over megabytes.
    EXPECT_LT(t->textAtOffset(edge, QAccessible::NoBoundary, &s, &e).size(), 1000);

    // Selection both ways.
    t->setSelection(0, edge - 10, edge + 10);
    EXPECT_EQ(view->selectedText(), whole.mid(edge - 10, 20));
    EXPECT_EQ(t->selectionCount(), 1);
    t->selection(0, &s, &e);
    EXPECT_EQ(s, edge - 10);
    EXPECT_EQ(e, edge + 10);
    t->removeSelection(0);
    EXPECT_EQ(t->selectionCount(), 0);

    // The caret's line was scrolled into view: its characters have places
    // on screen that lead back to them.
    const QRect r = t->characterRect(edge);
    ASSERT_FALSE(r.isEmpty());
    EXPECT_EQ(t->offsetAtPoint(r.center()), edge);
    EXPECT_TRUE(t->characterRect(0).isEmpty());  // far above
}

// Each append while the view follows the end emits `announced` once, with a UTF-16 position and
// text. A large append is cut to its last 4096 units or fewer, so the text ends exactly at
// utf16Size. Scrolled away from the end, nothing is announced.
TEST_F(LogViewTest, NewTextIsAnnouncedInBoundedPiecesOnlyWhileFollowing) {
    std::vector<std::pair<int, QString>> inserted;
    QObject::connect(view, &LogView::announced,
                     [&](int position, const QString& text) { inserted.emplace_back(position, text); });
    add("first\n");
    add(std::string(100000, 'y') + "\nlast\n");
    ASSERT_EQ(inserted.size(), 2u);
    EXPECT_EQ(inserted[0], std::make_pair(0, QString("first\n")));
    EXPECT_LE(inserted[1].second.size(), 4096);
    EXPECT_TRUE(inserted[1].second.endsWith("y\nlast\n"));
    EXPECT_EQ(inserted[1].first + inserted[1].second.size(), view->store().utf16Size());
    view->verticalScrollBar()->setValue(0);
    add("unseen\n");
    EXPECT_EQ(inserted.size(), 2u);
}

// With a 2 MiB cap, the second batch of 140000 lines drops the oldest chunk. Selection, on-screen
// place, accessible text and copy must all follow the shift in offsets.
TEST_F(LogViewTest, ScrollbackCapDropsOldTextKeepingSelectionPlaceAndAccessibleText) {
    pane->setScrollbackMiB(2);
    EXPECT_TRUE(pane->notice()->isHidden());
    add(lines(140000));  // about 1.5 MiB
    const std::int64_t line = 130000;
    const std::int64_t begin = view->store().lineStart(line);
    view->setSelection(begin, view->store().lineEnd(line));
    // Brings the selected line into view, so that its on-screen place can be compared after the
    // drop.
    view->ensureVisible(begin, true);
    ASSERT_FALSE(view->showsEnd());
    const QRect placeBefore = view->characterRect(begin);
    ASSERT_FALSE(placeBefore.isEmpty());

    add(lines(140000, 140000));  // past the cap: the oldest chunk goes
    const LogStore& store = view->store();
    ASSERT_GT(store.dropped().bytes, 0);
    EXPECT_LE(store.size(), 3 * LogStore::kChunk);
    // The text now begins with a whole line.
    EXPECT_TRUE(view->text().startsWith(QStringLiteral("line %1\n").arg(store.dropped().lines)));
    // The same text is selected, shown in the same place.
    EXPECT_EQ(view->selectedText(), "line 130000");
    // The selected line keeps the same rectangle after the drop, so the view did not jump.
    EXPECT_EQ(view->characterRect(view->selectionStart()), placeBefore);
    // Said at the top of the pane.
    EXPECT_TRUE(pane->notice()->isVisible());
    EXPECT_EQ(pane->notice()->text(), "Earlier text was dropped: this pane keeps the newest 2 MiB of its log.");
    // A screen reader is told of the new beginning and finds the selection in it.
    QAccessibleTextInterface* t = QAccessible::queryAccessibleInterface(view)->textInterface();
    // The accessible count follows the shortened text, and offset 0 is now the new first line.
    EXPECT_EQ(t->characterCount(), store.utf16Size());
    EXPECT_EQ(t->text(0, 5), "line ");
    int s = -1, e = -1;
    t->selection(0, &s, &e);
    EXPECT_EQ(t->text(s, e), "line 130000");
    // Copy gives the selected text.
    view->copy();
    EXPECT_EQ(clipboard(), "line 130000");

    // Clearing the pane also hides the drop notice.
    pane->clearButton()->click();
    EXPECT_TRUE(pane->notice()->isHidden());
}

TEST_F(LogViewTest, BeyondTheLimitIsSaidAboveTheTextUntilLifted) {
    add("old text\n");
    // The beyond-limit notice is shown above the text and is lifted again by
    // setBeyondLimit(false). The view's text is unchanged.
    pane->setBeyondLimit(true);
    EXPECT_TRUE(pane->notice()->isVisible());
    EXPECT_EQ(pane->notice()->text(),
              "This log has grown past 2 GiB, more than this program can follow. "
              "New text shows again once the log is restarted.");
    EXPECT_EQ(view->text(), "old text\n");  // not part of the log's text
    pane->setBeyondLimit(false);
    EXPECT_TRUE(pane->notice()->isHidden());
}

TEST_F(LogViewTest, ControlsShowAsPicturesOnScreenAndToScreenReadersAndCopyAsBytes) {
    // The explicit 25-byte length is needed for the embedded NUL.
    const std::string bytes("nul\0 bell\x07 esc\x1bX tab\tend\n", 25);
    const QString pictures = QString::fromUtf8("nul\xE2\x90\x80 bell\xE2\x90\x87 esc\xE2\x90\x9BX tab\tend\n");
    add(bytes);
    // On screen exactly as the pictures themselves would be.
    LogPane other(QStringLiteral("Heading"), QStringLiteral("app"), nullptr);
    other.resize(pane->size());
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    other.store().append(pictures.toStdString());
    other.view()->sync();
    EXPECT_EQ(view->viewport()->grab().toImage(), other.view()->viewport()->grab().toImage());

    // A screen reader gets every character, the pictures in place.
    QAccessibleTextInterface* t = QAccessible::queryAccessibleInterface(view)->textInterface();
    // The screen reader gets the same characters as the picture text, with the same count.
    ASSERT_EQ(t->characterCount(), pictures.size());
    EXPECT_EQ(t->text(0, t->characterCount()), pictures);
    int s = -1, e = -1;
    // Offset 3 is the NUL after "nul", so its character is the picture. The text has a single
    // line, so a line boundary at offset 5 returns all of it.
    EXPECT_EQ(t->textAtOffset(3, QAccessible::CharBoundary, &s, &e), QString::fromUtf8("\xE2\x90\x80"));
    EXPECT_EQ(t->textAtOffset(5, QAccessible::LineBoundary, &s, &e), pictures);

    // Copy gives the bytes of the log.
    view->selectAll();
    view->copy();
    // Copy puts back the original bytes, NUL and ESC included, not the pictures.
    EXPECT_EQ(clipboard().toStdString(), bytes);
}

// Words enough for a line of `bytes` bytes.
std::string wordsLine(std::size_t bytes) {
    // Appends "wordN " with N running 0 to 99 until at least `bytes` bytes. The result can exceed
    // `bytes` by part of one word.
    std::string out;
    for (int i = 0; out.size() < bytes; ++i) out += "word" + std::to_string(i % 100) + " ";
    return out;
}

// A 1000-byte line wraps into several rows. For a screen reader, a line boundary means one shown
// row.
TEST_F(LogViewTest, ScreenReaderLinesAreTheShownRowsAndWordsEndAtTheLineBreak) {
    add(wordsLine(1000) + "\nalpha beta\n\nlast\n");
    QAccessibleTextInterface* t = QAccessible::queryAccessibleInterface(view)->textInterface();
    int s = -1, e = -1;
    const QString row = t->textAtOffset(0, QAccessible::LineBoundary, &s, &e);
    EXPECT_EQ(s, 0);
    ASSERT_GT(e, 10);
    // e below 1000 shows only the first row came back. e - 1 sits on the top row and e on the next
    // row.
    ASSERT_LT(e, 1000);  // one row of the wrapped line, not all of it
    const int top = view->characterRect(0).top();
    EXPECT_EQ(view->characterRect(e - 1).top(), top);
    EXPECT_GT(view->characterRect(e).top(), top);
    EXPECT_EQ(row, view->text().mid(0, e));
    int s2 = -1, e2 = -1;
    t->textAfterOffset(0, QAccessible::LineBoundary, &s2, &e2);
    EXPECT_EQ(s2, e);
    t->textBeforeOffset(e, QAccessible::LineBoundary, &s2, &e2);
    EXPECT_EQ(s2, 0);
    EXPECT_EQ(e2, e);
    // The last row of a line keeps its line break.
    const int alpha = int(view->text().indexOf("alpha"));
    // In "alpha beta\n\nlast\n": alpha+10 is the first newline, which gives the word before it,
    // "beta". alpha+11 is the empty line, which gives "\n". alpha+16 is the newline after "last".
    EXPECT_EQ(t->textAtOffset(alpha + 2, QAccessible::LineBoundary, &s, &e), "alpha beta\n");

    // Words: at the line break, the word it follows; an empty line is its break.
    struct Case {
        int at;
        const char* word;
    } cases[] = {{alpha + 1, "alpha"}, {alpha + 10, "beta"}, {alpha + 11, "\n"}, {alpha + 16, "last"}};
    for (const auto& c : cases)
        EXPECT_EQ(t->textAtOffset(c.at, QAccessible::WordBoundary, &s, &e), QString::fromUtf8(c.word)) << c.at;
}

// About 3 MiB of ASCII, so UTF-16 units equal bytes. A request for everything returns a prefix of
// at most 1 << 20 units, not the whole text.
TEST_F(LogViewTest, AskingForTheWholeTextOfALargePaneIsBounded) {
    std::string text;
    while (text.size() < (3u << 20)) text += lines(1000, int(text.size()));
    add(text);
    QAccessibleTextInterface* t = QAccessible::queryAccessibleInterface(view)->textInterface();
    ASSERT_EQ(t->characterCount(), qsizetype(text.size()));
    const QString whole = t->text(0, t->characterCount());
    EXPECT_GT(whole.size(), 0);
    EXPECT_LE(whole.size(), 1 << 20);
    EXPECT_EQ(whole, QString::fromStdString(text.substr(0, std::size_t(whole.size()))));
    // A part within the bound comes whole.
    EXPECT_EQ(t->text(100, 5000), QString::fromStdString(text.substr(100, 4900)));
}

// Each step of the scroll-bar arrow moves by one shown row inside a wrapped 20000-byte line. The
// rows are told apart by offsetAtPoint at y = 2 (top row) and at 1.5 row heights (second row).
TEST_F(LogViewTest, ScrollBarArrowMovesOneRowWithinALongLine) {
    add(wordsLine(20000) + "\nend\n");
    view->verticalScrollBar()->setValue(0);
    const int rowHeight = view->characterRect(view->offsetAtPoint(QPoint(5, 2))).height();
    ASSERT_GT(rowHeight, 0);
    // Two steps down, then one up. After the step up, the former top row is the second row.
    for (const bool down : {true, true, false}) {
        const std::int64_t next = view->offsetAtPoint(QPoint(5, down ? rowHeight * 3 / 2 : 2));
        const std::int64_t top = view->offsetAtPoint(QPoint(5, 2));
        view->verticalScrollBar()->triggerAction(down ? QAbstractSlider::SliderSingleStepAdd
                                                      : QAbstractSlider::SliderSingleStepSub);
        if (down) {
            EXPECT_EQ(view->offsetAtPoint(QPoint(5, 2)), next);  // the second row is now the top one
        } else {
            EXPECT_EQ(view->offsetAtPoint(QPoint(5, rowHeight * 3 / 2)), top);
        }
    }
}

// With the view scrolled into the middle of a 40000-byte line, resizing must keep the offset at
// the top left on the first row, even though the wrapping changes.
TEST_F(LogViewTest, ResizingKeepsTheReadingPlaceInsideALongLine) {
    add(wordsLine(40000) + "\nend\n");
    view->ensureVisible(20000, true);
    ASSERT_FALSE(view->showsEnd());
    const std::int64_t place = view->offsetAtPoint(QPoint(5, 2));
    ASSERT_GT(place, 10000);
    for (const int width : {400, 700}) {
        SCOPED_TRACE(width);
        pane->resize(width, 400);
        // The wait needs the view within 50 pixels of the new pane width, so the layout has
        // settled.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->width() <= width && view->width() > width - 50; }, 5000));
        // The text read before is still on the top row.
        const QRect r = view->characterRect(place);
        ASSERT_FALSE(r.isEmpty());
        // top < height means the character is still on the first shown row.
        EXPECT_LT(r.top(), r.height());
    }
}

// The selected word is 8 bytes, stepped through by two to reach each of its four letters. The
// highlight must light each letter and none of the neighbouring fragments, even though the word is
// drawn right to left.
TEST_F(LogViewTest, SelectionHighlightCoversTheSelectedRightToLeftGlyphs) {
    // Two Hebrew words inside a left-to-right line: the second one shows
    // to the left of the first.
    const QString line = QString::fromUtf8("abc \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D xyz\n");
    add(line.toStdString());
    const QString word = QString::fromUtf8("\xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D");
    // The byte offset of `what` is the UTF-8 size of everything before its first occurrence in the
    // line.
    const auto at = [&](const QString& what) { return std::int64_t(line.left(line.indexOf(what)).toUtf8().size()); };
    const std::int64_t begin = at(word);
    view->setSelection(begin, begin + word.toUtf8().size());
    ASSERT_EQ(view->selectedText(), word);
    const QImage shot = view->viewport()->grab().toImage();
    // Both the inactive and active highlight colours are accepted, since the window may or may not
    // be active when grabbed.
    const QColor highlight = view->palette().color(QPalette::Inactive, QPalette::Highlight);
    const QColor active = view->palette().color(QPalette::Active, QPalette::Highlight);
    auto lit = [&](std::int64_t offset) {
        const QRect r = view->characterRect(offset);
        // Samples one pixel below the top of the character's rectangle, at its horizontal centre.
        const QColor c = shot.pixelColor(r.center().x(), r.top() + 1);
        return c == highlight || c == active;
    };
    // Every letter of the selected word, and none of its neighbours.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(lit(begin + 2 * i)) << "letter " << i;
    for (const char* other : {"\xD7\xA9\xD7\x9C", "\xD7\x9C\xD7\x95\xD7\x9D ", "xyz", "abc"}) {
        const QString o = QString::fromUtf8(other);
        EXPECT_FALSE(lit(at(o))) << o.toStdString();
    }
}

}  // namespace
}  // namespace gantrel
