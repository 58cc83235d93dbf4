// The access-list editor, driven offscreen through its widgets.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QNetworkInterface>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <memory>
#include <stdexcept>

#include "options/aclmanager.h"
#include "support/widgets.h"
#include "ui/prompt.h"

using gantrel::AclManager;
using gantrel::Prompt;

namespace {

// The whole question text is compared exactly, including the space before the line break, so a
// change to the wording in the editor breaks this test.
const QString kQuitQuestion = QStringLiteral("Do you really want to quit? \nUnsaved changes will be lost");

// Each test opens one editor under a fresh parent widget. It answers and inspects the boxes that
// the editor raises through Prompt, using queueButton() for answers and shown() for what was
// asked.
class AclManagerTest : public testing::Test {
protected:
    // Emptying the list of shown boxes before and after every test keeps one test's questions and
    // errors from being counted in another.
    void SetUp() override { Prompt::clearShown(); }
    void TearDown() override { Prompt::clearShown(); }

    // Opens the editor as the options dialog would, shown and active.
    AclManager& open(const QString& acl, int maxlevel = 4, bool readonly = false) {
        // Replacing the parent deletes the previous parent and, with it, any editor an earlier
        // open() in the same test created, since Qt deletes children with their parent.
        parent = std::make_unique<QWidget>();
        dlg = new AclManager(parent.get(), 0, maxlevel, acl, readonly);
        dlg->show();
        dlg->activateWindow();
        // Key clicks and focus checks below need an active window. A failure here is recorded, but
        // the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowActive(dlg));
        return *dlg;
    }

    // The lookup goes by object name through the shared widget helper. Callers use the result
    // without a null check, so a renamed widget in the editor surfaces as a crash in the test.
    template <typename W>
    W* find(const char* name) const {
        return gantrel::test::namedChild<W>(dlg, name);
    }
    QLineEdit* field(int n) const {
        // The four address fields are named txt_ip1 to txt_ip4, from the leftmost part of the
        // address to the rightmost.
        return find<QLineEdit>(QStringLiteral("txt_ip%1").arg(n).toLatin1().constData());
    }
    QTreeWidget* tree() const { return find<QTreeWidget>("trv_acl"); }
    void click(const char* name) const {
        QPushButton* b = find<QPushButton>(name);
        ASSERT_TRUE(b->isEnabled()) << name;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Each top-level row becomes "pattern|level", built from columns 0 and 1 in tree order, so the
    // order and the levels can be compared in one step.
    QStringList rows() const {
        QStringList out;
        for (int i = 0; i < tree()->topLevelItemCount(); ++i)
            out << tree()->topLevelItem(i)->text(0) + u'|' + tree()->topLevelItem(i)->text(1);
        return out;
    }
    // The pattern must match exactly one row in column 0. Making that row current is what enables
    // the load and remove buttons in the tests below.
    void selectRow(const QString& pattern) const {
        const auto items = tree()->findItems(pattern, Qt::MatchExactly, 0);
        ASSERT_EQ(items.size(), 1);
        tree()->setCurrentItem(items.front());
    }
    // The fields and the level are set directly, without key events, so the editor's dot and
    // BackSpace handling plays no part here.
    void fill(const char* a, const char* b, const char* c, const char* d, int level) const {
        field(1)->setText(QString::fromUtf8(a));
        field(2)->setText(QString::fromUtf8(b));
        field(3)->setText(QString::fromUtf8(c));
        field(4)->setText(QString::fromUtf8(d));
        find<QSpinBox>("var_level")->setValue(level);
    }
    // Types each character into whichever field has the focus, as a keyboard would.
    void type(const QString& keys) const {
        // The focus widget is looked up again for every character, because a typed dot can move
        // the focus to the next field.
        for (QChar c : keys) {
            QWidget* target = QApplication::focusWidget();
            ASSERT_NE(target, nullptr);
            QTest::keyClick(target, c.toLatin1());
        }
    }

    std::unique_ptr<QWidget> parent;
    AclManager* dlg = nullptr;  // owned by parent
};

}  // namespace

// Three refusals are checked: level 2 above a maximum of 1, two spaces between entries, and a
// maximum of 10. Each constructor throws std::invalid_argument, and the owner has no child widget
// afterwards.
TEST_F(AclManagerTest, RefusedListOrLevelsReachTheOpener) {
    QWidget owner;
    EXPECT_THROW(AclManager(&owner, 0, 1, QStringLiteral("1.2.3.4,2")), std::invalid_argument);
    EXPECT_THROW(AclManager(&owner, 0, 4, QStringLiteral("1.2.3.4,0  5.6.7.8,1")),
                 std::invalid_argument);
    EXPECT_THROW(AclManager(&owner, 0, 10), std::invalid_argument);
    EXPECT_TRUE(owner.findChildren<QWidget*>().isEmpty());  // no dialog was left behind
}

TEST_F(AclManagerTest, UntouchedDialogHandsBackTheRenderedList) {
    // The leading, trailing and doubled spaces disappear from the rendered list. The rows come out
    // sorted by pattern text.
    open(QStringLiteral("  5.6.7.8,1 1.2.3.4,0 11.2.3.4,4 "));
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("IP access control list"));
    EXPECT_EQ(rows(), (QStringList{"1.2.3.4|0", "11.2.3.4|4", "5.6.7.8|1"}));
    EXPECT_EQ(tree()->headerItem()->text(0), QString());
    EXPECT_EQ(tree()->headerItem()->text(1), QStringLiteral("Access level"));
    EXPECT_EQ(tree()->columnWidth(1), 100);
    EXPECT_FALSE(find<QPushButton>("btn_loadentry")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("btn_removeentry")->isEnabled());
    EXPECT_EQ(find<QSpinBox>("var_level")->value(), 0);

    click("btn_close");
    EXPECT_TRUE(Prompt::shown().empty());
    EXPECT_FALSE(dlg->isVisible());
    // Closing an untouched editor asks nothing and hands back the rendered list, not the text it
    // was opened with.
    EXPECT_EQ(dlg->acl(), QStringLiteral("1.2.3.4,0 11.2.3.4,4 5.6.7.8,1"));
}

// A dot ends the current field and moves the focus to the next field instead of being inserted.
// The last case shows that a dot in field 4 is dropped.
TEST_F(AclManagerTest, DotsMoveAcrossTheAddressFields) {
    const struct {
        const char* keys;
        const char* octets[4];
    } cases[] = {
        {"1.2.3.4", {"1", "2", "3", "4"}},
        {"192.168.0.10", {"192", "168", "0", "10"}},
        {"10.*.*.1*", {"10", "*", "*", "1*"}},
        {"1.2.3.4.", {"1", "2", "3", "4"}},  // a dot in the last field is dropped, focus stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        // A fresh editor per case makes every case start with empty fields and the focus free.
        open(QString());
        field(1)->setFocus();
        type(QString::fromUtf8(c.keys));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(field(i + 1)->text(), QString::fromUtf8(c.octets[i]));
        EXPECT_EQ(QApplication::focusWidget(), field(4));
    }
}

TEST_F(AclManagerTest, AWholeAddressTypedOrPastedReplacesEveryField) {
    // Digits left from an earlier entry never mix with the new address.
    open(QString());
    // Every field holds "99" first. The expected texts then prove that each field the focus moves
    // into is replaced, not appended to: "99" never becomes "990".
    for (int i = 1; i <= 4; ++i) field(i)->setText(QStringLiteral("99"));
    field(1)->setFocus();
    field(1)->selectAll();
    type(QStringLiteral("10.0.*.1*"));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(field(i + 1)->text(), QStringList({"10", "0", "*", "1*"})[i]);

    for (int i = 1; i <= 4; ++i) field(i)->setText(QStringLiteral("99"));
    field(1)->clear();
    QApplication::clipboard()->setText(QStringLiteral("10.0.*.*"));
    // A pasted whole address is split at its dots across all four fields, overwriting the old
    // "99"s, and the focus ends in field 4.
    field(1)->paste();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(field(i + 1)->text(), QStringList({"10", "0", "*", "*"})[i]);
    EXPECT_EQ(QApplication::focusWidget(), field(4));
}

TEST_F(AclManagerTest, RemovingTheEntryThatGrantsThisPcWarnsFirst) {
    QString own;
    // When there are several addresses, the last non-loopback IPv4 address found is used.
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) own = a.toString();
    if (own.isEmpty()) GTEST_SKIP() << "this machine has no address beside loopback";
    const QStringList octets = own.split(u'.');
    const QString mine = octets.mid(0, 3).join(u'.') + QStringLiteral(".*");
    open(mine + QStringLiteral(",2 1.2.3.4,0"));
    selectRow(mine);
    // Answering No removes nothing. Only the question's text matters here.
    Prompt::queueButton(Prompt::Button::No);
    click("btn_removeentry");
    ASSERT_EQ(Prompt::shown().size(), 1u);
    // For the entry covering this PC, the usual question gains a last paragraph naming the
    // address.
    EXPECT_TRUE(Prompt::shown()[0].text.endsWith(
        QStringLiteral("\n\nThis entry grants access to this PC (%1).").arg(own)))
        << Prompt::shown()[0].text.toStdString();
    // Another entry asks as before.
    Prompt::clearShown();
    selectRow(QStringLiteral("1.2.3.4"));
    Prompt::queueButton(Prompt::Button::No);
    click("btn_removeentry");
    ASSERT_EQ(Prompt::shown().size(), 1u);
    EXPECT_FALSE(Prompt::shown()[0].text.contains("this PC"));
}

TEST_F(AclManagerTest, BackSpaceInAnEmptyFieldStepsBack) {
    open(QString());
    field(1)->setFocus();
    type(QStringLiteral("12."));
    ASSERT_EQ(QApplication::focusWidget(), field(2));

    // Field 2 is empty because the dot moved the focus into it. So BackSpace steps back to field 1
    // and deletes nothing there.
    QTest::keyClick(field(2), Qt::Key_Backspace);
    EXPECT_EQ(QApplication::focusWidget(), field(1));
    EXPECT_EQ(field(1)->text(), QStringLiteral("12"));  // nothing deleted there

    // In a field with text BackSpace deletes as usual and the focus stays.
    field(3)->setFocus();
    type(QStringLiteral("7"));
    QTest::keyClick(field(3), Qt::Key_Backspace);
    EXPECT_EQ(field(3)->text(), QString());
    EXPECT_EQ(QApplication::focusWidget(), field(3));
    // After the first BackSpace emptied field 3, a second one steps back to field 2.
    QTest::keyClick(field(3), Qt::Key_Backspace);
    EXPECT_EQ(QApplication::focusWidget(), field(2));

    // The first field has nowhere to go back to.
    field(1)->clear();
    field(1)->setFocus();
    QTest::keyClick(field(1), Qt::Key_Backspace);
    // Field 1 has no field before it, so the focus stays there.
    EXPECT_EQ(QApplication::focusWidget(), field(1));
}

TEST_F(AclManagerTest, AddChangesTheLevelOfAListedPattern) {
    open(QStringLiteral("1.2.3.4,0 5.6.7.8,1"));
    fill("1", "2", "3", "4", 3);
    click("btn_add");
    EXPECT_TRUE(Prompt::shown().empty());
    EXPECT_EQ(rows(), (QStringList{"1.2.3.4|3", "5.6.7.8|1"}));
    EXPECT_EQ(field(4)->text(), QStringLiteral("4"));  // the fields keep their contents
    EXPECT_EQ(find<QSpinBox>("var_level")->value(), 3);

    fill("10", "*", "*", "*", 2);
    click("btn_add");
    // A new pattern is inserted among the rows in sorted position.
    EXPECT_EQ(rows(), (QStringList{"1.2.3.4|3", "10.*.*.*|2", "5.6.7.8|1"}));
    // acl() is the list handed back to the opener. It keeps the opening text until a save.
    EXPECT_EQ(dlg->acl(), QStringLiteral("1.2.3.4,0 5.6.7.8,1"));  // nothing saved yet
}

// Each case must raise exactly one error box, parented to the editor, and leave the rows
// untouched. The refused inputs are empty parts, a missing part, four digits, a trailing space
// inside a part, and a letter.
TEST_F(AclManagerTest, AddRefusesWhatTheFormatRefuses) {
    open(QStringLiteral("1.2.3.4,0"));
    const struct {
        const char* octets[4];
    } cases[] = {
        {{"", "", "", ""}},
        {{"1", "2", "3", ""}},
        {{"1", "2", "3", "1000"}},
        {{"1", "2 ", "3", "4"}},
        {{"a", "2", "3", "4"}},
    };
    for (const auto& c : cases) {
        // The shown list is cleared for each case so that the size check counts only that case's
        // box.
        Prompt::clearShown();
        fill(c.octets[0], c.octets[1], c.octets[2], c.octets[3], 1);
        click("btn_add");
        ASSERT_EQ(Prompt::shown().size(), 1u);
        const auto& box = Prompt::shown().front();
        EXPECT_EQ(box.kind, Prompt::Kind::Error);
        EXPECT_EQ(box.title, QStringLiteral("Error"));
        EXPECT_EQ(box.text, QStringLiteral("Can not load new ACL! Check format."));
        EXPECT_EQ(box.parentAtShow, dlg);
        EXPECT_EQ(rows(), QStringList{"1.2.3.4|0"});
    }
}

// The level box is emptied by keyboard. The add must then be refused like a bad address, instead
// of using a level the user no longer sees.
TEST_F(AclManagerTest, AddRefusesAnEmptiedLevelField) {
    open(QStringLiteral("1.2.3.4,0"));
    fill("5", "6", "7", "8", 1);
    auto* level = find<QSpinBox>("var_level");
    level->setFocus();
    level->selectAll();
    QTest::keyClick(level, Qt::Key_Backspace);
    ASSERT_TRUE(level->cleanText().isEmpty());
    // Calling click() directly leaves the focus in the emptied spin box, so no focus change can
    // finish its edit before the add runs.
    find<QPushButton>("btn_add")->click();  // as a keyboard shortcut would, focus stays
    ASSERT_EQ(Prompt::shown().size(), 1u);
    EXPECT_EQ(Prompt::shown().front().text, QStringLiteral("Can not load new ACL! Check format."));
    EXPECT_EQ(rows(), QStringList{"1.2.3.4|0"});
}

TEST_F(AclManagerTest, RemoveDeletesExactlyTheFocusedEntry) {
    open(QStringLiteral("1.2.3.4,0 11.2.3.4,1"));
    selectRow(QStringLiteral("1.2.3.4"));
    EXPECT_TRUE(find<QPushButton>("btn_removeentry")->isEnabled());

    // The first attempt is answered No and must keep both rows. The second is answered Yes and
    // must remove one.
    Prompt::queueButton(Prompt::Button::No);
    click("btn_removeentry");
    ASSERT_EQ(Prompt::shown().size(), 1u);
    const auto& box = Prompt::shown().front();
    EXPECT_EQ(box.kind, Prompt::Kind::YesNo);
    EXPECT_EQ(box.title, QStringLiteral("Question"));
    EXPECT_EQ(box.text,
              QStringLiteral("Do you really want to delete the following item? \n\nIP: 1.2.3.4 / Level: 0"));
    EXPECT_EQ(box.defaultButton, Prompt::Button::No);
    EXPECT_EQ(box.parentAtShow, dlg);
    EXPECT_EQ(rows(), (QStringList{"1.2.3.4|0", "11.2.3.4|1"}));

    Prompt::queueButton(Prompt::Button::Yes);
    click("btn_removeentry");
    EXPECT_EQ(rows(), QStringList{"11.2.3.4|1"});
    // Unlike acl() in the add test, the editor's model reflects the removal at once.
    EXPECT_EQ(dlg->model().acl(), QStringLiteral("11.2.3.4,1"));
    // Nothing is focused after the refill.
    EXPECT_FALSE(find<QPushButton>("btn_removeentry")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("btn_loadentry")->isEnabled());
}

TEST_F(AclManagerTest, LoadEntryAndClearFillTheFields) {
    open(QStringLiteral("10.*.3.1*,2 5.6.7.8,1"));
    // The chosen pattern has stars in parts 2 and 4, to show they are copied into the fields
    // unchanged.
    selectRow(QStringLiteral("10.*.3.1*"));
    click("btn_loadentry");
    EXPECT_EQ(field(1)->text(), QStringLiteral("10"));
    EXPECT_EQ(field(2)->text(), QStringLiteral("*"));
    EXPECT_EQ(field(3)->text(), QStringLiteral("3"));
    EXPECT_EQ(field(4)->text(), QStringLiteral("1*"));
    EXPECT_EQ(find<QSpinBox>("var_level")->value(), 2);

    click("btn_clear");
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(field(i)->text(), QString());
    EXPECT_EQ(find<QSpinBox>("var_level")->value(), 0);
    // Loading into the fields and clearing them do not touch the list, so neither counts as an
    // unsaved change.
    EXPECT_FALSE(dlg->_changesdone());
}

TEST_F(AclManagerTest, QuitQuestionGuardsUnsavedEdits) {
    open(QStringLiteral("1.2.3.4,0"));
    fill("5", "6", "7", "8", 1);
    click("btn_add");

    Prompt::queueButton(Prompt::Button::No);
    click("btn_close");
    ASSERT_EQ(Prompt::shown().size(), 1u);
    EXPECT_EQ(Prompt::shown()[0].kind, Prompt::Kind::YesNo);
    EXPECT_EQ(Prompt::shown()[0].title, QStringLiteral("Question"));
    EXPECT_EQ(Prompt::shown()[0].text, kQuitQuestion);
    EXPECT_EQ(Prompt::shown()[0].defaultButton, Prompt::Button::No);
    // Answering No keeps the editor open with the added row still listed.
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(rows(), (QStringList{"1.2.3.4|0", "5.6.7.8|1"}));

    // Escape asks too; the window's close button as well.
    Prompt::queueButton(Prompt::Button::No);
    QTest::keyClick(dlg, Qt::Key_Escape);
    EXPECT_EQ(Prompt::shown().size(), 2u);
    EXPECT_TRUE(dlg->isVisible());
    Prompt::queueButton(Prompt::Button::No);
    // close() returns false when the question is answered No, which is how a refused close is seen
    // here.
    EXPECT_FALSE(dlg->close());
    EXPECT_EQ(Prompt::shown().size(), 3u);
    EXPECT_TRUE(dlg->isVisible());

    Prompt::queueButton(Prompt::Button::Yes);
    EXPECT_TRUE(dlg->close());
    EXPECT_FALSE(dlg->isVisible());
    // Leaving with Yes drops the added entry, so acl() still holds the list the editor was opened
    // with.
    EXPECT_EQ(dlg->acl(), QStringLiteral("1.2.3.4,0"));  // the edits are dropped
}

TEST_F(AclManagerTest, AddingAndRemovingAgainLeavesNothingUnsaved) {
    open(QStringLiteral("1.2.3.4,0"));
    fill("5", "6", "7", "8", 1);
    click("btn_add");
    EXPECT_TRUE(dlg->_changesdone());
    selectRow(QStringLiteral("5.6.7.8"));
    Prompt::queueButton(Prompt::Button::Yes);
    click("btn_removeentry");
    EXPECT_FALSE(dlg->_changesdone());
    Prompt::clearShown();
    QTest::keyClick(dlg, Qt::Key_Escape);
    EXPECT_TRUE(Prompt::shown().empty());
    EXPECT_FALSE(dlg->isVisible());
}

TEST_F(AclManagerTest, SaveHandsBackTheEditedListThroughExec) {
    open(QStringLiteral("5.6.7.8,1"));
    dlg->hide();
    // The timer fires only once exec() runs its event loop, so the clicks reach the editor while
    // exec() is still waiting.
    QTimer::singleShot(0, dlg, [this] {
        fill("1", "2", "3", "4", 4);
        click("btn_add");
        click("btn_save");
    });
    EXPECT_EQ(dlg->exec(), QDialog::Accepted);
    // btn_save accepts the dialog without asking, although an entry had just been added.
    EXPECT_TRUE(Prompt::shown().empty());  // nothing unsaved, so no question
    EXPECT_EQ(dlg->acl(), QStringLiteral("1.2.3.4,4 5.6.7.8,1"));

    // Closing without a save makes exec() return as well.
    open(QStringLiteral("5.6.7.8,1"));
    dlg->hide();
    QTimer::singleShot(0, dlg, [this] { click("btn_close"); });
    EXPECT_EQ(dlg->exec(), QDialog::Rejected);
}

TEST_F(AclManagerTest, ReadOnlyAllowsOnlyViewingAndClosing) {
    // The maximum level here is 1, and read-only is on.
    open(QStringLiteral("1.2.3.4,0 5.6.7.8,1"), 1, true);
    for (const char* name : {"txt_ip1", "txt_ip2", "txt_ip3", "txt_ip4"})
        EXPECT_FALSE(find<QLineEdit>(name)->isEnabled()) << name;
    EXPECT_FALSE(find<QSpinBox>("var_level")->isEnabled());
    for (const char* name : {"btn_add", "btn_clear", "btn_save", "btn_loadentry", "btn_removeentry"})
        EXPECT_FALSE(find<QPushButton>(name)->isEnabled()) << name;

    selectRow(QStringLiteral("5.6.7.8"));
    EXPECT_FALSE(find<QPushButton>("btn_loadentry")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("btn_removeentry")->isEnabled());
    // Selecting a row must not enable load or remove. The tree itself stays enabled, so the list
    // can still be viewed.
    EXPECT_TRUE(tree()->isEnabled());

    click("btn_close");
    EXPECT_TRUE(Prompt::shown().empty());
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->acl(), QStringLiteral("1.2.3.4,0 5.6.7.8,1"));
}

TEST_F(AclManagerTest, LegendShowsOneLabelPerLevelInTheGivenOrder) {
    // A new editor starts with an empty legend.
    open(QString(), 1);
    EXPECT_TRUE(dlg->acltext().empty());
    dlg->setAcltext(AclManager::Legend{{1, QStringLiteral("read and write")},
                                       {0, QStringLiteral("read only")},
                                       {1, QStringLiteral("all")}});
    // Level 1 is given twice. The later text "all" wins but keeps level 1's first place, and level
    // 0 follows.
    const AclManager::Legend expected{{1, QStringLiteral("all")}, {0, QStringLiteral("read only")}};
    EXPECT_EQ(dlg->acltext(), expected);
    // Only labels whose object name starts with lbl_level are legend labels. They are gathered in
    // the order findChildren returns them.
    auto texts = [this] {
        QStringList out;
        for (QLabel* label : dlg->findChildren<QLabel*>())
            if (label->objectName().startsWith(QStringLiteral("lbl_level")))
                out << label->text();
        return out;
    };
    EXPECT_EQ(texts(), (QStringList{"Level 1: all", "Level 0: read only"}));

    // A new legend replaces the old labels.
    dlg->setAcltext(std::map<int, QString>{{4, QStringLiteral("+ set properties")},
                                           {0, QStringLiteral("Start/Stop PLC program and read logs")}});
    EXPECT_EQ(texts(), (QStringList{"Level 0: Start/Stop PLC program and read logs",
                                    "Level 4: + set properties"}));
}

// Under these locales Qt's spin box would show and expect native digits.
TEST_F(AclManagerTest, LevelFieldShowsAndReadsAsciiDigitsUnderAnyLocale) {
    for (const char* name : {"fa_IR", "ar_EG", "mr_IN"}) {
        Prompt::clearShown();
        const QLocale previous;
        // The default locale is changed only while the editor is built. It is restored at once so
        // that later cases and tests are not affected.
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        open(QStringLiteral("1.2.3.4,0"));
        QLocale::setDefault(previous);

        auto* level = find<QSpinBox>("var_level");
        level->setValue(3);
        // Under each of these locales, value 3 must still read as the ASCII digit "3".
        EXPECT_EQ(level->text(), QStringLiteral("3")) << name;

        // Typed as a keyboard would, then added.
        fill("5", "6", "7", "8", 0);
        level->setFocus();
        level->selectAll();
        // The ASCII key "2" must be read as the value 2 and added as level 2 without an error box.
        QTest::keyClicks(level, QStringLiteral("2"));
        EXPECT_EQ(level->value(), 2) << name;
        click("btn_add");
        EXPECT_TRUE(Prompt::shown().empty()) << name;
        EXPECT_EQ(rows(), (QStringList{"1.2.3.4|0", "5.6.7.8|2"})) << name;
    }
}
