// The log window against the in-process fake service: what each pane shows,
// where it goes on reading, how it recovers, and that closing stops it.

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

#include "logs/logfetch.h"
#include "logs/logfindbar.h"
#include "logs/logpane.h"
#include "logs/logview.h"
#include "logs/varkologfile.h"
#include "settings/mytools.h"
#include "support/fakeservice.h"
#include "support/temphome.h"
#include "support/widgets.h"
#include "ui/mnemonics.h"
#include "ui/prompt.h"
#include "fakelog.h"

namespace gantrel {
namespace {

using test::FakeLog;
using test::FakeService;
using test::namedChild;

// The whole text a pane holds right after a no-access reply; the tests compare against it alone
// and with recovered text after it.
const QString kNoAccess = QStringLiteral("Can not access log file on the Varko\n");

// Each test gets a fresh fake service whose two log methods are answered from the plc and app
// FakeLog objects, so a test changes a log by editing its data and the window sees the change on
// its next poll.
class LogWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake = std::make_shared<FakeService>();
        // Both handlers capture this; tests that swap in their own handler put this same lambda
        // back when they need the plain log again.
        fake->handle("load_plclog", [this](const ValueList& p) { return plc.answer(p); });
        fake->handle("load_applog", [this](const ValueList& p) { return app.answer(p); });
    }

    // The window is built with no parent and shown, then settle waits for its first loads before
    // the reference is handed out; replacing w destroys any earlier window.
    VarkoLogfile& open() {
        w = std::make_unique<VarkoLogfile>(nullptr, fake);
        w->show();
        settle();
        return *w;
    }
    // Waits until both first loads ran and no poll is under way.
    void settle() {
        // qWaitFor keeps the event loop running for up to 20 seconds; a failing ASSERT here only
        // leaves settle, so the calling test goes on and fails on its own checks.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return fake->count("load_plclog") > 0 && fake->count("load_applog") > 0 &&
                       !w->busy();
            },
            20000));
    }
    // Starts a plc poll at once instead of waiting for the window's timer; a poll that needs
    // several slices returns early with busy set, so this waits until the last slice is done.
    void pollPlc() {
        w->get_plclog(false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w->busy(); }, 20000));
    }
    LogView* area(const char* name) { return namedChild<LogView>(w.get(), name); }
    QString plcText() { return area("txt_plclog")->text(); }
    QString appText() { return area("txt_applog")->text(); }
    // The first parameter of each load call is the byte offset it starts at; this lists them in
    // call order, e.g. {0, 16384} for a log that fills exactly one block.
    std::vector<std::int64_t> starts(const std::string& method) {
        std::vector<std::int64_t> out;
        for (const auto& c : fake->calls())
            if (c.method == method) out.push_back(c.params.at(0).asInt());
        return out;
    }

    void slowGrowth(int blocks);

    std::shared_ptr<FakeService> fake;
    // The two logs the fake serves: data is the file content, and the tests use restart and
    // noAccess to change how it answers.
    FakeLog plc, app;
    std::unique_ptr<VarkoLogfile> w;
};

// Checks headings and accessible names, that the app pane is asked first, and that each position
// ends at the byte length of its log.
TEST_F(LogWindowTest, OpensWithTitleHeadingsAndRightPaneLoadedFirst) {
    plc.data = "service started\n";
    app.data = "program: starting\n";
    open();
    EXPECT_EQ(w->windowTitle(), "Varko Python PLC Logs");
    EXPECT_EQ(withoutMnemonic(namedChild<QLabel>(w.get(), "lbl_plclog")->text()), "Sorbel - Logfile");
    EXPECT_EQ(withoutMnemonic(namedChild<QLabel>(w.get(), "lbl_applog")->text()), "Python PLC program - Logfile");
    EXPECT_EQ(withoutMnemonic(namedChild<QPushButton>(w.get(), "btn_clearplc")->text()), "Clear screen");
    EXPECT_EQ(withoutMnemonic(namedChild<QPushButton>(w.get(), "btn_clearapp")->text()), "Clear screen");
    EXPECT_EQ(area("txt_plclog")->accessibleName(), "Sorbel - Logfile");
    EXPECT_EQ(area("txt_applog")->accessibleName(), "Python PLC program - Logfile");

    ASSERT_GE(fake->calls().size(), 2u);
    EXPECT_EQ(fake->calls()[0].method, "load_applog");
    EXPECT_EQ(fake->calls()[1].method, "load_plclog");
    // The first request starts at offset 0 and asks for one block of 16384 bytes.
    EXPECT_EQ(fake->calls()[0].params, (ValueList{Value(0), Value(16384)}));
    EXPECT_EQ(plcText(), "service started\n");
    EXPECT_EQ(appText(), "program: starting\n");
    // "service started\n" is 16 bytes and "program: starting\n" 18, so each mark is the count of
    // bytes read so far.
    EXPECT_EQ(w->mrkplc(), 16);
    EXPECT_EQ(w->mrkapp(), 18);
    EXPECT_TRUE(w->polling());  // both panes armed
}

TEST_F(LogWindowTest, TabGoesAlongTheTopRowThenTheTextAreas) {
    open();
    QWidget* const order[] = {namedChild<QPushButton>(w.get(), "btn_clearplc"),
                              namedChild<QPushButton>(w.get(), "btn_clearapp"),
                              area("txt_plclog"), area("txt_applog")};
    // Walks the focus chain from each widget, skipping any that take no focus or are hidden, and
    // expects the next widget in the list.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
        // Tab passes over what takes no focus and what is hidden (a closed find bar).
        QWidget* next = order[i]->nextInFocusChain();
        while (next->focusPolicy() == Qt::NoFocus || !next->isVisibleTo(w.get())) next = next->nextInFocusChain();
        EXPECT_EQ(next, order[i + 1]) << order[i]->objectName().toStdString();
    }
}

// With both find bars open, each bar's five controls follow its own text area, and the app text
// area comes after the whole plc bar.
TEST_F(LogWindowTest, EachFindBarComesRightAfterItsOwnTextInTabOrder) {
    open();
    for (const char* code : {"plc", "app"}) namedChild<LogPane>(w.get(), (std::string("pane_") + code).c_str())->findBar()->open();
    QStringList order{"btn_clearplc", "btn_clearapp", "txt_plclog"};
    for (const char* code : {"plc", "app"}) {
        // Adds txt_applog only before the app bar parts, so the list reads: clear buttons, plc
        // text, plc bar, app text, app bar.
        if (QString(code) == "app") order << "txt_applog";
        for (const char* part : {"txt_find", "ckb_case", "btn_findprev", "btn_findnext", "btn_findclose"})
            order << QString::fromLatin1(part) + QString::fromLatin1(code);
    }
    for (qsizetype i = 0; i + 1 < order.size(); ++i) {
        QWidget* from = namedChild<QWidget>(w.get(), order[i].toLatin1().constData());
        QWidget* next = from->nextInFocusChain();
        while (next->focusPolicy() == Qt::NoFocus || !next->isVisibleTo(w.get())) next = next->nextInFocusChain();
        EXPECT_EQ(next->objectName(), order[i + 1]) << order[i].toStdString();
    }
}

// Builds a log of exactly kLoadBlock bytes ending in a newline: lines are added until the size
// reaches a block, cut to one byte short, then closed with '\n'.
TEST_F(LogWindowTest, FirstLoadOfEmptyAndOfExactlyOneBlockLog) {
    std::string block;
    while (block.size() < std::size_t(kLoadBlock)) block += "line of the log\n";
    block.resize(kLoadBlock - 1);
    block += '\n';
    app.data = block;
    open();
    // An empty log takes one call and leaves the mark at 0.
    EXPECT_EQ(starts("load_plclog"), std::vector<std::int64_t>{0});
    EXPECT_EQ(plcText(), "");
    EXPECT_EQ(w->mrkplc(), 0);
    // A full block in reply means more may follow, so a second call starts at 16384; it brings
    // nothing and the mark stays there.
    EXPECT_EQ(starts("load_applog"), (std::vector<std::int64_t>{0, 16384}));
    EXPECT_EQ(appText(), QString::fromStdString(block));
    EXPECT_EQ(w->mrkapp(), 16384);
}

TEST_F(LogWindowTest, GrowthIsAppendedAndOnlyNewBytesAreAsked) {
    plc.data = "one\n";
    open();
    // "thr" ends the file mid-line; the next poll must ask only from offset 4, the end of "one\n".
    plc.data += "two\nthr";
    fake->clearCalls();
    pollPlc();
    EXPECT_EQ(starts("load_plclog"), std::vector<std::int64_t>{4});
    plc.data += "ee\n";
    pollPlc();
    // 4 + 4 + 6 bytes gives the mark of 14, and the word cut across two polls reads whole.
    EXPECT_EQ(plcText(), "one\ntwo\nthree\n");
    EXPECT_EQ(w->mrkplc(), 14);
    EXPECT_EQ(w->errplc(), 0);
}

TEST_F(LogWindowTest, RestartKeepsOldTextAndAppendsTheWholeNewFile) {
    plc.data = "old 1\nold 2\n";
    open();
    // After the restart the first poll only resets the mark to 0 and keeps the old text; the next
    // poll appends the new file from its start.
    plc.restart("new 1\n");
    pollPlc();
    EXPECT_EQ(w->mrkplc(), 0);
    EXPECT_EQ(plcText(), "old 1\nold 2\n");
    pollPlc();
    EXPECT_EQ(plcText(), "old 1\nold 2\nnew 1\n");
    EXPECT_EQ(w->mrkplc(), 6);
}

TEST_F(LogWindowTest, NoAccessShowsTheMessageAndRecoversWithoutLosingAByte) {
    plc.data = "before\n";
    open();
    plc.noAccess = true;
    plc.data += "during\n";
    pollPlc();
    // The message replaces the earlier text, yet the mark stays at 7, the end of "before\n", and
    // the error count is untouched.
    EXPECT_EQ(plcText(), kNoAccess);
    EXPECT_EQ(w->mrkplc(), 7);
    EXPECT_EQ(w->errplc(), 0);
    pollPlc();  // each reply puts the message again, once
    EXPECT_EQ(plcText(), kNoAccess);
    plc.noAccess = false;
    plc.data += "after\n";
    pollPlc();
    // Recovery reads from 7, so "during\n" written while the file was unreadable is not lost: 7 +
    // 7 + 6 = 20.
    EXPECT_EQ(plcText(), kNoAccess + "during\nafter\n");
    EXPECT_EQ(w->mrkplc(), 20);
}

// Blocks already fetched in the same poll are dropped when a later call returns a status, and the
// mark stays where the poll began.
TEST_F(LogWindowTest, StatusReplyAfterFullBlocksShowsNothingOfThem) {
    plc.data = "start\n";
    open();
    // The file grows by more than a block, then becomes unreadable while the
    // poll is in the middle of it.
    const std::string more(2 * kLoadBlock, 'm');
    int calls = 0;
    fake->handle("load_plclog", [&](const ValueList& p) {
        // Counted from this handler: calls 1 and 2, at offsets 6 and 6 + kLoadBlock, get full
        // blocks of 'm', and call 3 gets the status byte.
        if (++calls == 3) return Value::bytes("\x16");
        // Subtracts the 6 bytes of "start\n" to turn a file offset into an offset in more.
        return Value::bytes(more.substr(std::size_t(p[0].asInt() - 6), std::size_t(p[1].asInt())));
    });
    pollPlc();
    EXPECT_EQ(plcText(), kNoAccess);
    EXPECT_EQ(w->mrkplc(), 6);
}

TEST_F(LogWindowTest, CharacterSplitBetweenTwoPollsShowsWhole) {
    // The file ends with two of the three bytes of a UTF-8 character, so only "price: " is shown
    // and the mark stops at 7.
    plc.data = "price: \xE2\x82";
    open();
    EXPECT_EQ(plcText(), "price: ");
    EXPECT_EQ(w->mrkplc(), 7);  // the two bytes are asked for again
    plc.data += "\xAC 5\n";
    pollPlc();
    EXPECT_EQ(plcText(), QString::fromUtf8("price: \xE2\x82\xAC 5\n"));
    EXPECT_EQ(w->mrkplc(), std::int64_t(plc.data.size()));
    EXPECT_EQ(w->errplc(), 0);
}

TEST_F(LogWindowTest, InvalidByteShowsAsReplacementAndTheTextGoesOn) {
    // The literal is split so that b is not read as a further hex digit of the escape; 0xFF is not
    // valid UTF-8 and shows as U+FFFD, while all 4 bytes count toward the mark.
    plc.data = "a\xFF" "b\n";
    open();
    EXPECT_EQ(plcText(), QString::fromUtf16(u"a\uFFFDb\n"));
    EXPECT_EQ(w->mrkplc(), 4);
    plc.data += "c\n";
    pollPlc();
    EXPECT_EQ(plcText(), QString::fromUtf16(u"a\uFFFDb\nc\n"));
}

TEST_F(LogWindowTest, NewDataOfOneStatusByteIsTakenForTheStatus) {
    plc.data = "x\n";
    open();
    // The only new byte is taken as a status reply, not as text: the mark goes to 0 and the pane
    // keeps "x\n".
    plc.data += "\x19";
    pollPlc();
    EXPECT_EQ(w->mrkplc(), 0);
    EXPECT_EQ(plcText(), "x\n");
}

// Each bad reply, given twice, must raise the error count to 2 without moving the mark, changing
// the text, stopping the timer or showing a prompt; the next good reply resets the count.
TEST_F(LogWindowTest, HostileRepliesCountSilentlyAndKeepThePosition) {
    struct Case {
        const char* what;
        std::function<Value(const ValueList&)> reply;
    } cases[] = {
        {"text instead of bytes", [](const ValueList&) { return Value("new\n"); }},
        {"integer", [](const ValueList&) { return Value(0); }},
        {"fault", [](const ValueList&) -> Value { throw Fault(1, "broken"); }},
        {"transport", [](const ValueList&) -> Value {
             throw TransportError(TransportError::Kind::Timeout, "timed out");
         }},
        {"longer than asked",
         [](const ValueList&) { return Value::bytes(std::string(kLoadBlock + 1, 'z')); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts over with fresh data and the plain handler, since the previous case
        // left its bad handler and a grown log behind.
        plc.data = "kept\n";
        fake->handle("load_plclog", [this](const ValueList& p) { return plc.answer(p); });
        fake->clearCalls();
        open();
        // The bad handler goes in only after open, so the first load has read "kept\n" and the
        // mark is 5.
        fake->handle("load_plclog", c.reply);
        pollPlc();
        pollPlc();
        EXPECT_EQ(w->errplc(), 2);
        EXPECT_EQ(w->mrkplc(), 5);
        EXPECT_EQ(plcText(), "kept\n");
        EXPECT_TRUE(w->polling());  // the next poll is armed all the same
        // Recovery: the same data are asked for again and shown once.
        plc.data += "more\n";
        fake->handle("load_plclog", [this](const ValueList& p) { return plc.answer(p); });
        fake->clearCalls();
        pollPlc();
        // The single recovery call starts at 5, the mark held through both failures.
        EXPECT_EQ(starts("load_plclog"), std::vector<std::int64_t>{5});
        EXPECT_EQ(w->errplc(), 0);
        EXPECT_EQ(plcText(), "kept\nmore\n");
    }
    // No case may have opened a prompt.
    EXPECT_TRUE(Prompt::shown().empty());
}

TEST_F(LogWindowTest, ViewFollowsNewTextOnlyWhenItShowedTheEnd) {
    // 300 lines are more than the pane shows, so the scroll bar has a range.
    for (int i = 0; i < 300; ++i) plc.data += "line " + std::to_string(i) + "\n";
    open();
    QScrollBar* bar = area("txt_plclog")->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());  // a full load ends at the end
    // A smaller window still shows the end, and so still follows.
    const int tall = area("txt_plclog")->height();
    // Shrinking the window waits for the relayout and checks the view is still at the bottom, so
    // it still counts as following.
    w->resize(w->width() - 100, w->height() - 150);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return area("txt_plclog")->height() < tall && bar->value() == bar->maximum(); },
        5000));

    plc.data += "at the end\n";
    const int before = bar->maximum();
    pollPlc();
    EXPECT_GT(bar->maximum(), before);
    EXPECT_EQ(bar->value(), bar->maximum());

    // Once moved away from the end, new text is appended but the scroll position stays at 10.
    bar->setValue(10);
    plc.data += "scrolled away\n";
    pollPlc();
    EXPECT_EQ(bar->value(), 10);
    EXPECT_TRUE(plcText().endsWith("scrolled away\n"));
}

TEST_F(LogWindowTest, ClearScreenEmptiesOnePaneAndKeepsItsPosition) {
    plc.data = "old plc\n";
    app.data = "old app\n";
    open();
    // Clearing empties only the plc pane and keeps its mark at 8, the length of "old plc\n", so
    // the next poll shows only the new line.
    namedChild<QPushButton>(w.get(), "btn_clearplc")->click();
    EXPECT_EQ(plcText(), "");
    EXPECT_EQ(appText(), "old app\n");
    EXPECT_EQ(w->mrkplc(), 8);
    plc.data += "new line\n";
    pollPlc();
    EXPECT_EQ(plcText(), "new line\n");
}

// A log that has grown by `blocks` full blocks, served one call per slice:
// each call takes longer than a slice may, so the poll stops after every one.
void LogWindowTest::slowGrowth(int blocks) {
    // Each block is kLoadBlock - 1 copies of its own letter plus a newline, exactly one block, so
    // each call returns one full block.
    for (int i = 0; i < blocks; ++i) plc.data += std::string(kLoadBlock - 1, char('a' + i)) + "\n";
    fake->handle("load_plclog", [this](const ValueList& p) {
        // The 25 ms sleep is what makes every call outlast a slice.
        QThread::msleep(25);
        return plc.answer(p);
    });
}

TEST_F(LogWindowTest, ClearScreenDuringALongPollShowsOnlyWhatArrivesAfterwards) {
    plc.data = "old\n";
    open();
    slowGrowth(6);
    w->get_plclog(false);  // returns after the first slice, one block in
    ASSERT_TRUE(w->busy());
    EXPECT_TRUE(plcText().startsWith("old\naaaa"));
    // The click comes while the rest of the poll is still to be fetched.
    namedChild<QPushButton>(w.get(), "btn_clearplc")->click();
    EXPECT_EQ(plcText(), "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->busy(); }, 20000));
    // The rest of that poll was in the file before the click: read past, not shown.
    EXPECT_EQ(plcText(), "");
    // Although nothing more is shown, the mark reaches the end of the file, so those blocks are
    // never asked for again.
    EXPECT_EQ(w->mrkplc(), std::int64_t(plc.data.size()));
    plc.data += "new line\n";
    pollPlc();
    EXPECT_EQ(plcText(), "new line\n");
    EXPECT_EQ(w->errplc(), 0);
}

TEST_F(LogWindowTest, FailureInTheMiddleOfALongPollKeepsWhatCameBefore) {
    plc.data = "start\n";
    open();
    // Five blocks of kLoadBlock bytes each after the 6 bytes of "start\n".
    for (int i = 0; i < 5; ++i) plc.data += std::string(kLoadBlock - 1, char('a' + i)) + "\n";
    int calls = 0;
    fake->handle("load_plclog", [&](const ValueList& p) -> Value {
        // Calls 1 and 2 deliver two blocks; call 3 fails with a transport timeout.
        if (++calls == 3) throw TransportError(TransportError::Kind::Timeout, "timed out");
        return plc.answer(p);
    });
    pollPlc();
    // Unlike a status reply, a failure keeps the blocks taken before it: mark 6 + 2 * kLoadBlock.
    EXPECT_EQ(w->errplc(), 1);
    // Two blocks came before the failure: shown, and the position is past them.
    EXPECT_EQ(w->mrkplc(), 6 + 2 * kLoadBlock);
    EXPECT_EQ(plcText(), QString::fromStdString(plc.data.substr(0, 6 + 2 * kLoadBlock)));
    fake->clearCalls();
    pollPlc();
    // The next poll resumes at exactly that offset and the error count goes back to 0.
    EXPECT_EQ(starts("load_plclog").front(), 6 + 2 * kLoadBlock);
    EXPECT_EQ(w->errplc(), 0);
    EXPECT_EQ(plcText(), QString::fromStdString(plc.data));
    EXPECT_EQ(w->mrkplc(), std::int64_t(plc.data.size()));
}

TEST_F(LogWindowTest, CrLfSplitBetweenPollsOrBlocksIsOneLineBreak) {
    // A CR at the very end may be the first half of CR LF, so it is held back: "one" is shown and
    // the mark is 3.
    plc.data = "one\r";
    open();
    EXPECT_EQ(plcText(), "one");
    EXPECT_EQ(w->mrkplc(), 3);  // the CR is asked for again
    plc.data += "\ntwo\r\n";
    pollPlc();
    EXPECT_EQ(plcText(), "one\ntwo\n");
    // A CR ending one block of a poll and its LF starting the next.
    const std::string more(kLoadBlock - 1, 'x');  // the poll starts at the CR LF before
    // more is one byte short of a block so that the first block of the poll ends on the new CR and
    // its LF opens the next; the lone CR in "three\rfour" is also a line break.
    plc.data += more + "\r\nthree\rfour\n";
    pollPlc();
    EXPECT_EQ(plcText(), QString::fromStdString("one\ntwo\n" + more + "\nthree\nfour\n"));
    EXPECT_EQ(w->mrkplc(), std::int64_t(plc.data.size()));
}

// The window is built by hand, not through open, since settle would wait for the whole 2 MiB first
// load to end.
TEST_F(LogWindowTest, ClosingStopsBothPollsEvenInTheMiddleOfALongOne) {
    // A log far larger than one slice can fetch, so that the first load is
    // still under way when the window closes.
    for (int i = 0; plc.data.size() < (2u << 20); ++i)
        plc.data += "a fairly long line of the service log, number " + std::to_string(i) + "\n";
    w = std::make_unique<VarkoLogfile>(nullptr, fake);
    w->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake->count("load_plclog") > 0; }, 20000));
    // Closes while the plc load is still in progress; the call count taken right after must not
    // grow while twenty rounds of events run.
    w->close();
    EXPECT_FALSE(w->polling());
    const auto made = fake->calls().size();
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(fake->calls().size(), made);
}

TEST_F(LogWindowTest, ShutdownStopsAndHidesAndMayRunTwice) {
    // A search under way and a context menu open when the main window ends everything.
    plc.data = std::string(48 << 20, 'x') + "\n";
    open();
    LogFindBar* find = w->findChild<LogFindBar*>("bar_findplc");
    ASSERT_NE(find, nullptr);
    find->field()->setText("absent");
    find->findNext();
    ASSERT_TRUE(find->searching());
    LogView* view = area("txt_applog");
    // A keyboard context menu event on the app view's viewport opens the view's menu, found below
    // as its child.
    QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, QPoint(5, 5), view->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(view->viewport(), &menuEvent);
    QMenu* menu = view->findChild<QMenu*>();
    ASSERT_TRUE(menu && menu->isVisible());
    // Shutdown must hide the window, stop polling, end the search and close the menu; a second
    // call must change nothing.
    w->shutdown();
    EXPECT_FALSE(w->polling());
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(find->searching());
    EXPECT_FALSE(menu->isVisible());
    w->shutdown();
    EXPECT_FALSE(w->polling());
}

TEST_F(LogWindowTest, EscapeInATextAreaClosesTheWindow) {
    open();
    QTest::keyClick(area("txt_applog"), Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(w->polling());
}

TEST_F(LogWindowTest, LongLoadLetsTheEventLoopRunBetweenSlices) {
    // About 1 MiB of lines with two- and three-byte characters, so block edges also fall inside
    // characters.
    for (int i = 0; plc.data.size() < (1u << 20); ++i)
        plc.data += "\xC3\xA4 line " + std::to_string(i) + " \xE2\x82\xAC\n";
    int ticksWhileBusy = 0;
    QTimer heartbeat;
    // An interval of 0 fires whenever the event loop gets control; ticks counted while busy show
    // the load gave the loop control between slices.
    heartbeat.setInterval(0);
    w = std::make_unique<VarkoLogfile>(nullptr, fake);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        if (w->busy()) ++ticksWhileBusy;
    });
    // Started before show so ticks during the first load are counted.
    heartbeat.start();
    w->show();
    settle();
    heartbeat.stop();
    EXPECT_GT(ticksWhileBusy, 0);
    // Every character, even those cut by a block edge, must come out whole.
    EXPECT_EQ(plcText(), QString::fromUtf8(plc.data));
    EXPECT_EQ(w->mrkplc(), std::int64_t(plc.data.size()));
}

TEST_F(LogWindowTest, ScrollbackComesFromTheSettingsAndAChoiceInEitherPaneHoldsForBoth) {
    // Inside a TempHome no scrollback is stored yet, so the first read gives the default.
    test::TempHome home;
    // Absent or out of range: the default.
    EXPECT_EQ(logScrollbackMiB(), kLogScrollbackDefaultMiB);
    ASSERT_TRUE(setLogScrollbackMiB(64));
    EXPECT_EQ(logScrollbackMiB(), 64);
    open();
    auto* plcPane = namedChild<LogPane>(w.get(), "pane_plc");
    auto* appPane = namedChild<LogPane>(w.get(), "pane_app");
    for (LogPane* p : {plcPane, appPane}) {
        EXPECT_EQ(p->scrollbackMiB(), 64);
        // The store cap is the MiB setting in bytes: 64 << 20 = 67108864.
        EXPECT_EQ(p->store().cap(), std::int64_t(64) << 20);
    }

    LogView* view = area("txt_applog");
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), view->viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(view->viewport(), &event);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->contextMenu() && view->contextMenu()->isVisible(); }, 5000));
    QAction* keep64 = view->contextMenu()->findChild<QAction*>("act_keep64");
    QAction* keep1024 = view->contextMenu()->findChild<QAction*>("act_keep1024");
    ASSERT_NE(keep64, nullptr);
    ASSERT_NE(keep1024, nullptr);
    EXPECT_TRUE(keep64->isChecked());
    // Choosing 1024 in the app pane's menu changes both panes and the saved value, without a
    // prompt.
    keep1024->trigger();
    for (LogPane* p : {plcPane, appPane}) {
        EXPECT_EQ(p->scrollbackMiB(), 1024);
        EXPECT_EQ(p->store().cap(), std::int64_t(1024) << 20);
    }
    EXPECT_EQ(logScrollbackMiB(), 1024);
    EXPECT_TRUE(Prompt::shown().empty());
}

TEST_F(LogWindowTest, AScrollbackChoiceThatCannotBeSavedIsSaidAndStillApplies) {
    test::TempHome home;
    // A folder where the file should be: it cannot be written.
    ASSERT_TRUE(QDir().mkpath(savefile_logs()));
    // Clears earlier prompt records so the count below sees only this one.
    Prompt::clearShown();
    open();
    auto* plcPane = namedChild<LogPane>(w.get(), "pane_plc");
    // Emits the pane's choice signal directly, without going through the menu.
    Q_EMIT plcPane->scrollbackChosen(64);
    EXPECT_EQ(plcPane->scrollbackMiB(), 64);
    EXPECT_EQ(namedChild<LogPane>(w.get(), "pane_app")->scrollbackMiB(), 64);
    // The failed save shows exactly one prompt, titled "Error" and naming the path, while both
    // panes still take 64.
    ASSERT_EQ(Prompt::shown().size(), 1u);
    EXPECT_EQ(Prompt::shown()[0].title, "Error");
    EXPECT_TRUE(Prompt::shown()[0].text.contains(savefile_logs()));
}

TEST_F(LogWindowTest, EscapeWithTheFindBarOpenClosesTheBarWhereverTheFocusIsInThatPane) {
    plc.data = "some text\n";
    open();
    // Focus lands only in an active window, so the test waits for activation before moving focus.
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    auto* pane = namedChild<LogPane>(w.get(), "pane_plc");
    QWidget* const places[] = {area("txt_plclog"), namedChild<QPushButton>(w.get(), "btn_clearplc"),
                               pane->findBar()->field(), namedChild<QWidget>(w.get(), "ckb_caseplc")};
    // From the text area, the clear button, the find field and the case box alike, Escape closes
    // that pane's bar and leaves the window open.
    for (QWidget* place : places) {
        SCOPED_TRACE(place->objectName().toStdString());
        pane->findBar()->open();
        place->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return place->hasFocus(); }, 5000));
        QTest::keyClick(place, Qt::Key_Escape);
        EXPECT_FALSE(pane->findBar()->isVisible());
        EXPECT_TRUE(w->isVisible());
    }
    // The bar of the other pane stays as it is; with no bar open Escape closes the window.
    auto* other = namedChild<LogPane>(w.get(), "pane_app");
    other->findBar()->open();
    area("txt_plclog")->setFocus();
    QTest::keyClick(area("txt_plclog"), Qt::Key_Escape);
    // isHidden, not isVisible: the window is hidden now, so every child reads as not visible, but
    // the app bar itself was never closed.
    EXPECT_FALSE(other->findBar()->isHidden());
    EXPECT_FALSE(w->isVisible());
}

}  // namespace
}  // namespace gantrel
