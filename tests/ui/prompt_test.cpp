/*
 * Checks Prompt, the wrapper through which the program shows message boxes and file choosers. In
 * the default test mode each box is recorded in shown() with its kind, texts, parents, default
 * button and file details. Its answer comes from a queue filled by queueButton, queuePaths or
 * queueAnswer; a queued answer may carry work that runs while the box is open. With
 * test::RealPrompts real dialogs appear, and test::whenShown drives them. These tests also cover
 * what happens when the owning window is destroyed while a box waits, plain-text display and
 * length bounds for box and label text, and the folder chooser.
 */
#include "ui/prompt.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>

#include "support/modaldriver.h"
#include "ui/plaintext.h"

using namespace gantrel;

class PromptTest : public testing::Test {
protected:
    // The record of shown boxes is global, so it is cleared on both sides so that tests see only
    // their own boxes.
    void SetUp() override { Prompt::clearShown(); }
    void TearDown() override { Prompt::clearShown(); }
};

TEST_F(PromptTest, RecordsEveryBoxWithItsDefault) {
    QWidget parent;
    Prompt::error(&parent, "Error", "Failed to save connections");
    // No answer is queued, so the box answers with its default button, here No, and the call
    // returns false.
    EXPECT_FALSE(Prompt::askYesNo(&parent, "Question", "Quit?", Prompt::Button::No));
    // A null parent is allowed; with an empty queue the ok/cancel box answers true.
    EXPECT_TRUE(Prompt::askOkCancel(nullptr, "Question", "Go?"));

    const auto& shown = Prompt::shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].kind, Prompt::Kind::Error);
    EXPECT_EQ(shown[0].title, "Error");
    EXPECT_EQ(shown[0].text, "Failed to save connections");
    EXPECT_EQ(shown[0].parent, &parent);
    EXPECT_EQ(shown[1].kind, Prompt::Kind::YesNo);
    EXPECT_EQ(shown[1].defaultButton, Prompt::Button::No);
    // parentAtShow is null here, just as the parent passed in was.
    EXPECT_EQ(shown[2].parentAtShow, nullptr);
}

TEST_F(PromptTest, AnswersComeFromTheQueueInOrder) {
    Prompt::queueButton(Prompt::Button::Yes);
    Prompt::queueButton(Prompt::Button::Cancel);
    Prompt::queuePaths({"/tmp/a.py", "/tmp/b.py"});
    Prompt::queuePaths({});

    // Answers are taken from the front: Yes, then Cancel, then one path list for each file
    // chooser.
    EXPECT_TRUE(Prompt::askYesNo(nullptr, "Question", "?", Prompt::Button::No));
    EXPECT_EQ(Prompt::askYesNoCancel(nullptr, "Question", "?"), Prompt::Button::Cancel);
    EXPECT_EQ(Prompt::openFiles(nullptr, "Open", "/home", "Python (*.py)"),
              QStringList({"/tmp/a.py", "/tmp/b.py"}));
    // The empty path list queued last makes the save chooser answer as if cancelled.
    EXPECT_TRUE(Prompt::saveFile(nullptr, "Save", "/home", "plc.zip").isEmpty());
    // Every queued answer has been used, so none is left over for a later test.
    EXPECT_EQ(Prompt::pendingAnswers(), 0u);
    EXPECT_EQ(Prompt::shown()[3].proposedName, "plc.zip");
    EXPECT_EQ(Prompt::shown()[2].filter, "Python (*.py)");
}

TEST_F(PromptTest, WorkDuringAnOpenBoxRunsBeforeItReturns) {
    bool ran = false;
    // The third member runs while the box counts as open, so the call must not return before it
    // has run.
    Prompt::queueAnswer({Prompt::Button::Ok, {}, [&] { ran = true; }});
    Prompt::information(nullptr, "Information", "Settings saved");
    EXPECT_TRUE(ran);
}

// --- a window destroyed underneath its own box ------------------------------------

TEST_F(PromptTest, QueuedBoxWhoseWindowWentAwayAnswersNegatively) {
    struct Case {
        const char* name;
        // Each lambda maps its own prompt's answer to a bool, so a single check covers every kind
        // of box.
        std::function<bool(QWidget*)> ask;  // true when the answer would change something
    };
    const std::vector<Case> cases = {
        {"yes/no", [](QWidget* p) { return Prompt::askYesNo(p, "Question", "Remove?"); }},
        {"yes/no/cancel",
         [](QWidget* p) {
             return Prompt::askYesNoCancel(p, "Question", "Save?") != Prompt::Button::Cancel;
         }},
        {"ok/cancel", [](QWidget* p) { return Prompt::askOkCancel(p, "Question", "Go?"); }},
        {"folder", [](QWidget* p) { return !Prompt::folder(p, "Folder", "/tmp").isEmpty(); }},
        {"open", [](QWidget* p) { return !Prompt::openFile(p, "Open", "/tmp").isEmpty(); }},
    };
    for (const auto& c : cases) {
        auto* panel = new QWidget;
        // The queued answer is positive and carries a path, but its work deletes the parent before
        // the box returns.
        Prompt::queueAnswer({Prompt::Button::Yes, {"/tmp/x"}, [panel] { delete panel; }});
        // Once its window is gone, every kind of box must report the answer that changes nothing.
        EXPECT_FALSE(c.ask(panel)) << c.name;
    }
}

TEST_F(PromptTest, RealBoxOfAPanelDestroyedWhileItWaitsAnswersNo) {
    // Both ways the main window takes a panel down: at once, and scheduled
    // from a timer that fires inside the box's own event loop.
    for (const bool later : {false, true}) {
        // Built inside the loop, so each pass shows a real message box.
        test::RealPrompts real;
        auto* panel = new QWidget;
        panel->show();
        // Turns null once the panel is really destroyed, which proves the deferred deletion ran
        // inside the box's event loop.
        QPointer<QWidget> alive(panel);
        bool boxSeen = false;
        test::whenShown<QMessageBox>([&](QMessageBox* box) {
            // Confirms that the box shown is the panel's own and not some other box.
            boxSeen = box->parentWidget() == panel;
            if (later)
                panel->deleteLater();
            else
                delete panel;
        });
        // The box would otherwise stay open, since nothing clicks a button; the panel going away
        // must end it with No.
        EXPECT_FALSE(Prompt::askYesNo(panel, "Question", "Discard changes?"))
            << (later ? "deleteLater" : "delete");
        EXPECT_TRUE(boxSeen);
        EXPECT_TRUE(alive.isNull());
    }
}

TEST_F(PromptTest, RealBoxAnswersWhatWasClicked) {
    test::RealPrompts real;
    QWidget panel;
    const std::vector<std::pair<QMessageBox::StandardButton, Prompt::Button>> clicks = {
        {QMessageBox::Yes, Prompt::Button::Yes},
        {QMessageBox::No, Prompt::Button::No},
        {QMessageBox::Cancel, Prompt::Button::Cancel},
    };
    for (const auto& [click, expected] : clicks) {
        test::whenShown<QMessageBox>(
            [click = click](QMessageBox* box) { box->button(click)->click(); });
        EXPECT_EQ(Prompt::askYesNoCancel(&panel, "Question", "Save?"), expected);
    }
}

// --- device text is shown as it is ---------------------------------------------------

TEST_F(PromptTest, BoxTextAndTitleAreNeverRichTextOrMnemonics) {
    test::RealPrompts real;
    const QString text =
        QStringLiteral("Sorbel <a href=\"http://evil\">update</a> <img src=\"/etc/passwd\"> &Yes");
    // Qt treats "[*]" in a window title as the modified-marker placeholder, so this checks that
    // the title is passed through unchanged.
    const QString title = QStringLiteral("Plant [*] <b>7</b>");
    QString shownText, shownTitle;
    Qt::TextFormat format = Qt::RichText;
    bool linksOpen = true;
    test::whenShown<QMessageBox>([&](QMessageBox* box) {
        // "qt_msgbox_label" is the object name QMessageBox gives its text label.
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(label, nullptr);
        shownText = label->text();
        format = label->textFormat();
        linksOpen = label->openExternalLinks();
        // The title is read from the native window handle, which shows what the platform actually
        // received, placeholder included.
        shownTitle = box->windowHandle()->title();
        box->button(QMessageBox::Ok)->click();
    });
    Prompt::warning(nullptr, title, text);
    EXPECT_EQ(shownText, text);
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_FALSE(linksOpen);
    EXPECT_EQ(shownTitle, title);
}

TEST(PlainText, LabelsShowMarkupAndAmpersandsAsTheyAre) {
    QLabel label;
    label.setTextFormat(Qt::AutoText);
    const QString text = QStringLiteral("<b>Plant</b> & <img src=\"x.png\">");
    setPlainText(&label, text);
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(label.text(), text);
    QWidget window;
    // winId forces a native window, so windowHandle below is not null.
    window.winId();
    setPlainWindowTitle(&window, QStringLiteral("a [*] b"));
    EXPECT_EQ(window.windowHandle()->title(), QStringLiteral("a [*] b"));
}

TEST(PlainText, DeviceTextIsCutToWhatAWindowCanLayOut) {
    struct Case {
        QString text;
        int max;
        QString want;
    };
    const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80");  // one character, two UTF-16 units
    // Lengths count UTF-16 units, and a cut text ends in an ellipsis that takes the last place.
    // For example, "eleven char" has 11 units; with max 10 it keeps 9 and adds the ellipsis.
    // "1234567", the pair and "9" make 10 units; with max 9, keeping 8 would split the pair, so
    // only 7 are kept plus the ellipsis, giving 8 units.
    const std::vector<Case> cases = {
        {"short", 10, "short"},
        {"exactly10!", 10, "exactly10!"},
        {"eleven char", 10, QStringLiteral("eleven ch") + QChar(0x2026)},
        // A surrogate pair is never cut in two.
        {"12345678" + pair, 10, "12345678" + pair},
        {"1234567" + pair + "9", 9, QStringLiteral("1234567") + QChar(0x2026)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(boundedText(c.text, c.max), c.want);
    }
    QLabel label;
    // Text three times the bound is cut so that the whole shown text, ellipsis included, is
    // exactly kShownTextMax units.
    setPlainText(&label, QString(3 * kShownTextMax, QLatin1Char('n')));
    EXPECT_EQ(label.text().size(), kShownTextMax);
    EXPECT_EQ(plainWindowTitle(QString(3 * kShownTextMax, QLatin1Char('n'))).size(), kShownTextMax);
}

TEST_F(PromptTest, ABoxShowsAtMostItsBound) {
    Prompt::error(nullptr, QStringLiteral("Error"), QString(100000, QLatin1Char('x')));
    ASSERT_EQ(Prompt::shown().size(), 1u);
    // The bound applies to the recorded text too, so a recorded box holds no more than a real one
    // would show.
    EXPECT_EQ(Prompt::shown()[0].text.size(), kBoxTextMax);
}

// --- the folder chooser that also takes a folder not yet made --------------------------

TEST_F(PromptTest, FolderChooserTakesAnExistingFolderAndANewPath) {
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath("plant7/logs"));
    struct Case {
        const char* typed;    // typed into the name field, relative to the start folder
        bool enter;           // Return in the field, else the accept button
        QString expected;     // empty: cancelled
    };
    // The start folder is given in canonical form, so every expected path below is built from the
    // same spelling of the directory.
    const QString base = QDir(root.path()).canonicalPath();
    const std::vector<Case> cases = {
        {"plant7", true, base + "/plant7"},
        {"plant7", false, base + "/plant7"},
        {"fresh", true, base + "/fresh"},
        {"fresh/deeper", false, base + "/fresh/deeper"},
        {"plant7/new", true, base + "/plant7/new"},
        {nullptr, false, {}},
    };
    for (const auto& c : cases) {
        test::RealPrompts real;
        test::whenShown<QFileDialog>([&](QFileDialog* dialog) {
            // "fileNameEdit" and "buttonBox" are the object names of QFileDialog's own Qt widgets,
            // so this test needs the non-native dialog.
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(edit, nullptr);
            // A null typed name stands for the cancel case, which rejects the dialog and expects
            // an empty result.
            if (!c.typed) {
                dialog->reject();
                return;
            }
            edit->setFocus();
            QTest::keyClicks(edit, QString::fromLatin1(c.typed));
            if (c.enter) {
                QTest::keyClick(edit, Qt::Key_Return);
            } else {
                auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
                ASSERT_NE(box, nullptr);
                QPushButton* accept = box->button(QDialogButtonBox::Open);
                ASSERT_NE(accept, nullptr);
                // The accept button must already be enabled for a folder that does not exist yet.
                EXPECT_TRUE(accept->isEnabled()) << c.typed;
                accept->click();
            }
            // A dialog that refused the path would still be open here.
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the chooser did not take " << c.typed;
                dialog->reject();
            }
        });
        // Both an existing folder and a path still to be made, even nested, must come back as the
        // chosen path.
        const QString chosen = Prompt::folder(nullptr, "Directory to save", base, false);
        EXPECT_EQ(chosen, c.expected) << (c.typed ? c.typed : "(cancel)");
    }
    // Choosing creates nothing.
    EXPECT_FALSE(QFileInfo::exists(base + "/fresh"));
}

TEST_F(PromptTest, ChooserOfAWindowDestroyedWhileItWaitsReturnsNothing) {
    QTemporaryDir root;
    test::RealPrompts real;
    auto* panel = new QWidget;
    panel->show();
    test::whenShown<QFileDialog>([&](QFileDialog* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // Text is typed first, so a non-empty result could only come from the typed name, and the
        // test checks that the window's deletion wins.
        if (edit) edit->setText(QStringLiteral("fresh"));
        panel->deleteLater();
    });
    // The panel is removed from inside the chooser's event loop, so the chooser must return
    // nothing.
    EXPECT_TRUE(Prompt::folder(panel, "Directory to watch", root.path(), false).isEmpty());
}
