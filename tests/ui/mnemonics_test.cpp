/*
 * Checks assignMnemonics, which walks a window and gives its controls keyboard accelerator
 * letters. The first test builds a window with a menu, buttons, a check box, a buddy label and
 * controls whose text must stay as it is. It checks that each labelled control gets a letter no
 * other control or menu has, that given letters survive, and that a second run moves nothing. The
 * second test checks that an earlier pick is moved when a greedy choice would leave a later
 * control without a letter.
 */
#include "ui/mnemonics.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace gantrel::test {
namespace {

TEST(AssignMnemonics, GivesEveryControlItsOwnLetterAndLeavesForeignTextAlone) {
    QMainWindow window;
    window.menuBar()->addMenu(QStringLiteral("&Main"));
    auto* central = new QWidget(&window);
    window.setCentralWidget(central);
    auto* layout = new QVBoxLayout(central);
    auto* main = new QPushButton(QStringLiteral("Main switch"), central);
    auto* save = new QPushButton(QStringLiteral("&Save"), central);
    auto* again = new QPushButton(QStringLiteral("&Start"), central);  // clashes with "&Save"
    auto* box = new QCheckBox(QStringLiteral("Autorefresh values"), central);
    auto* label = new QLabel(QStringLiteral("Name:"), central);
    auto* field = new QLineEdit(central);
    label->setBuddy(field);
    auto* plain = new QLabel(QStringLiteral("Not a buddy"), central);
    auto* device = new QPushButton(QStringLiteral("3 | Pump"), central);
    // Opts this button out, so its text must come back unchanged below.
    keepWithoutMnemonic(device);
    auto* escaped = new QPushButton(QStringLiteral("R && D"), central);
    auto* blank = new QCheckBox(central);
    for (QWidget* w : std::initializer_list<QWidget*>{main, save, again, box, label, field, plain, device,
                                                      escaped, blank})
        layout->addWidget(w);

    // The menu already holds its letter before this call, so that letter counts as taken.
    assignMnemonics(&window);

    // Seeded with the menu's letter, in the lower case these comparisons use, so a control that
    // reused it would fail the contains check below.
    QSet<QChar> seen{u'm'};
    for (QString text : {main->text(), save->text(), again->text(), box->text(), label->text()}) {
        const QChar key = mnemonicOf(text);
        ASSERT_FALSE(key.isNull()) << text.toStdString();
        EXPECT_FALSE(seen.contains(key)) << text.toStdString();
        seen.insert(key);
    }
    // The first holder keeps its letter; the shown texts stay as they were.
    EXPECT_EQ(save->text(), QStringLiteral("&Save"));
    // "&Start" gives up its S to the earlier "&Save" and gets another letter, but the words shown
    // stay the same.
    EXPECT_EQ(withoutMnemonic(again->text()), QStringLiteral("Start"));
    EXPECT_EQ(withoutMnemonic(main->text()), QStringLiteral("Main switch"));
    // A label with no buddy has nothing to focus, so it is left without a letter.
    EXPECT_EQ(plain->text(), QStringLiteral("Not a buddy"));
    EXPECT_EQ(device->text(), QStringLiteral("3 | Pump"));
    // The doubled ampersand is an escaped literal; the text must come back exactly as set.
    EXPECT_EQ(escaped->text(), QStringLiteral("R && D"));
    EXPECT_TRUE(blank->text().isEmpty());

    // Run again (a panel placed in the window later): nothing moves.
    const QString before = again->text();
    // The second pass must see the letters placed by the first as taken and keep them.
    assignMnemonics(&window);
    EXPECT_EQ(again->text(), before);
}

// Taking the best free letter in turn would leave "Up" without one: "Pull"
// and "Use" take its letters first. The earlier ones move to a later choice.
TEST(AssignMnemonics, MovesAnEarlierChoiceRatherThanLeaveAControlWithout) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    QList<QPushButton*> buttons;
    // In this order a greedy pass gives Pull its P and Use its U, and Up has no letter left.
    for (const char* text : {"Pull", "Use", "Up"}) {
        buttons << new QPushButton(QString::fromLatin1(text), &window);
        layout->addWidget(buttons.back());
    }
    assignMnemonics(&window);
    QSet<QChar> seen;
    for (QPushButton* b : buttons) {
        const QChar key = mnemonicOf(b->text());
        ASSERT_FALSE(key.isNull()) << b->text().toStdString();
        EXPECT_FALSE(seen.contains(key)) << b->text().toStdString();
        seen.insert(key);
    }
}

}  // namespace
}  // namespace gantrel::test
