// The connections dialog against a temporary home folder: the list, the
// "Apply" rule on key releases, the questions, saving and pruning.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

#include "settings/mytools.h"
#include "app/varkoplclist.h"
#include "support/temphome.h"
#include "support/widgets.h"
#include "ui/prompt.h"

namespace gantrel {
namespace {

using test::TempHome;

// Compared in full with the text of the close question.
const char* const kQuit = "Do you really want to quit? \nUnsaved changes will be lost";

// Each test gets its own TempHome, so the settings files start absent; the prompt record is
// cleared before and after each test.
class VarkoPlcListTest : public ::testing::Test {
protected:
    void SetUp() override { Prompt::clearShown(); }
    void TearDown() override { Prompt::clearShown(); }

    template <class W>
    static W* child(QWidget& dlg, const char* name) {
        return gantrel::test::namedChild<W>(&dlg, name);
    }
    static QLineEdit* field(QWidget& d, const char* n) { return child<QLineEdit>(d, n); }
    static QPushButton* button(QWidget& d, const char* n) { return child<QPushButton>(d, n); }
    static QListWidget* list(QWidget& d) { return child<QListWidget>(d, "list_conn"); }

    // Item texts in list order, so comparisons check the sorting too.
    static QStringList rows(QWidget& d) {
        QStringList out;
        for (int i = 0; i < list(d)->count(); ++i) out << list(d)->item(i)->text();
        return out;
    }
    // Requires exactly one exact match. A failed ASSERT here only returns from this helper, and
    // the calling test goes on.
    static void select(QWidget& d, const QString& name) {
        const auto items = list(d)->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << name.toStdString();
        list(d)->setCurrentItem(items.front());  // as a click does
    }
    // A one-key dict whose value is the given text, so each name's remembered settings can be told
    // apart.
    static PyValue settings(const char* text) {
        return PyValue::dict({{PyValue::str("folder"), PyValue::str(text)}});
    }

    TempHome home;
};

// A dialog with no table file starts with an empty list, empty name and address, port 55123, and
// Apply and Remove off.
TEST_F(VarkoPlcListTest, FirstRunShowsAnEmptyListAndTheDefaultPort) {
    VarkoPlcList dlg(nullptr);
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "Varko Python PLC connections");
    EXPECT_EQ(list(dlg)->count(), 0);
    EXPECT_EQ(list(dlg)->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(field(dlg, "txt_name")->text(), "");
    EXPECT_EQ(field(dlg, "txt_address")->text(), "");
    EXPECT_EQ(field(dlg, "txt_port")->text(), "55123");
    EXPECT_FALSE(button(dlg, "btn_apply")->isEnabled());
    // Remove stays off with nothing selected.
    EXPECT_FALSE(button(dlg, "btn_remove")->isEnabled());
    for (const char* b : {"btn_new", "btn_save", "btn_close"})
        EXPECT_TRUE(button(dlg, b)->isEnabled()) << b;
    EXPECT_FALSE(dlg.changes);
    // The user cannot resize it.
    EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());
    // Opening reads, it never creates the settings folder.
    EXPECT_FALSE(QDir(settingsDir()).exists());
}

// Apply is checked again on each key release and needs name, address and port all non-empty.
TEST_F(VarkoPlcListTest, ApplyFollowsKeyReleasesInTheFields) {
    VarkoPlcList dlg(nullptr);
    dlg.show();
    auto* name = field(dlg, "txt_name");
    auto* address = field(dlg, "txt_address");
    auto* port = field(dlg, "txt_port");
    auto* apply = button(dlg, "btn_apply");

    QTest::keyClicks(name, "plant7");
    EXPECT_FALSE(apply->isEnabled());  // address still empty

    // The press alone changes the text but not the button; the release does.
    QTest::keyPress(address, Qt::Key_1, Qt::NoModifier);
    EXPECT_EQ(address->text(), "1");
    EXPECT_FALSE(apply->isEnabled());
    QTest::keyRelease(address, Qt::Key_1, Qt::NoModifier);
    EXPECT_TRUE(apply->isEnabled());

    // Emptying any one field by keyboard disables it at the release that
    // leaves it empty, and typing into it again enables it.
    for (QLineEdit* edit : {name, address, port}) {
        const QString before = edit->text();
        // Backspaces down to one character. For "plant7", with 6 characters, that is 5 presses and
        // Apply stays on; the next press empties the field.
        for (int i = 1; i < before.size(); ++i) QTest::keyClick(edit, Qt::Key_Backspace);
        EXPECT_TRUE(apply->isEnabled()) << edit->objectName().toStdString();
        QTest::keyClick(edit, Qt::Key_Backspace);
        EXPECT_FALSE(apply->isEnabled()) << edit->objectName().toStdString();
        // keyClicks sends a press and a release for each character, so each release checks Apply
        // again.
        QTest::keyClicks(edit, before);
        EXPECT_TRUE(apply->isEnabled()) << edit->objectName().toStdString();
    }

    // Text set without the keyboard leaves the state alone.
    name->setText(QString());
    // The name is now empty, yet Apply stays on until some key release checks again.
    EXPECT_TRUE(apply->isEnabled());
}

// Return in a field applies only a complete entry, and the dialog stays open afterwards.
TEST_F(VarkoPlcListTest, ReturnInAFieldAppliesTheEntry) {
    VarkoPlcList dlg(nullptr);
    dlg.show();
    QTest::keyClicks(field(dlg, "txt_name"), "plant7");
    QTest::keyClick(field(dlg, "txt_name"), Qt::Key_Return);
    EXPECT_TRUE(dlg._connections.empty());  // no address yet: nothing to apply
    QTest::keyClicks(field(dlg, "txt_address"), "10.0.0.5");
    QTest::keyClick(field(dlg, "txt_address"), Qt::Key_Return);
    ASSERT_EQ(dlg._connections.count("plant7"), 1u);
    EXPECT_EQ(dlg._connections.at("plant7").address, "10.0.0.5");
    EXPECT_TRUE(dlg.changes);
    EXPECT_TRUE(dlg.isVisible());
}

// Selecting a saved entry fills the fields with its stored text. Applying it unchanged keeps the
// table equal but still marks changes.
TEST_F(VarkoPlcListTest, SelectingFillsTheFieldsAndApplyingStoresThemAgain) {
    ASSERT_TRUE(saveConnections({{"plant7", {"10.0.0.5", "055123"}}, {"lab", {"lab.local", "1"}}}));
    VarkoPlcList dlg(nullptr);
    dlg.show();
    select(dlg, "plant7");
    EXPECT_EQ(field(dlg, "txt_name")->text(), "plant7");
    EXPECT_EQ(field(dlg, "txt_address")->text(), "10.0.0.5");
    // The port is kept as text, so the leading zero of "055123" survives.
    EXPECT_EQ(field(dlg, "txt_port")->text(), "055123");
    EXPECT_TRUE(button(dlg, "btn_apply")->isEnabled());
    EXPECT_TRUE(button(dlg, "btn_remove")->isEnabled());

    const ConnectionTable before = dlg._connections;
    QTest::mouseClick(button(dlg, "btn_apply"), Qt::LeftButton);
    // Re-applying the same values leaves the table exactly as it was.
    EXPECT_EQ(dlg._connections, before);
    // changes is set even though nothing differs.
    EXPECT_TRUE(dlg.changes);
    EXPECT_EQ(rows(dlg), QStringList({"lab", "plant7"}));
    // Apply ends with a fresh entry.
    EXPECT_TRUE(list(dlg)->selectedItems().isEmpty());
    EXPECT_EQ(field(dlg, "txt_name")->text(), "");
    EXPECT_EQ(field(dlg, "txt_address")->text(), "");
    EXPECT_EQ(field(dlg, "txt_port")->text(), "55123");
    EXPECT_FALSE(button(dlg, "btn_apply")->isEnabled());
    EXPECT_FALSE(button(dlg, "btn_remove")->isEnabled());
    // Nothing reaches the file before "Save".
    EXPECT_EQ(get_connections().at("plant7").port, "055123");
    EXPECT_EQ(get_connections().size(), 2u);
}

// Each case edits the selected plant7 entry and applies it; the typed name decides whether the
// entry is replaced or a second one is added.
TEST_F(VarkoPlcListTest, ApplyReplacesAnExistingNameAndAddsAnyOther) {
    struct Case {
        const char* name;
        const char* address;
        QStringList rows;
    };
    const Case cases[] = {
        {"plant7", "10.0.0.9", {"plant7"}},             // same name: replaced, one line
        {"plant8", "10.0.0.9", {"plant7", "plant8"}},   // renamed: added, old one kept
        {"Plant7", "10.0.0.9", {"plant7", "Plant7"}},   // case matters
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VarkoPlcList dlg(nullptr);
        dlg._connections = {{"plant7", {"10.0.0.5", "55123"}}};
        dlg.build_listconn();
        select(dlg, "plant7");
        auto* name = field(dlg, "txt_name");
        // selectAll() makes the typed text replace the field's contents instead of adding to them.
        name->selectAll();
        QTest::keyClicks(name, c.name);
        auto* address = field(dlg, "txt_address");
        address->selectAll();
        QTest::keyClicks(address, c.address);
        // Without selectAll() the "0" is appended, so "55123" becomes "551230", the port every
        // case expects.
        QTest::keyClicks(field(dlg, "txt_port"), "0");
        ASSERT_TRUE(button(dlg, "btn_apply")->isEnabled());
        QTest::mouseClick(button(dlg, "btn_apply"), Qt::LeftButton);

        QStringList expectRows = c.rows;
        // The rows follow sortedConnectionNames(); the sorted comparison below checks the set of
        // names apart from their order.
        EXPECT_EQ(rows(dlg), sortedConnectionNames(dlg._connections));
        std::sort(expectRows.begin(), expectRows.end());
        QStringList got = rows(dlg);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expectRows);
        EXPECT_EQ(dlg._connections.at(c.name), (Connection{c.address, "551230"}));
        // When the name changed, the original plant7 entry must be untouched.
        if (QString(c.name) != "plant7")
            EXPECT_EQ(dlg._connections.at("plant7"), (Connection{"10.0.0.5", "55123"}));
    }
}

// Names that differ only in case are distinct. The expected order sorts without regard to case and
// puts Lab before lab.
TEST_F(VarkoPlcListTest, NamesDifferingInCaseAreTwoEntriesSideBySide) {
    ASSERT_TRUE(saveConnections({{"beta", {"b", "1"}},
                                 {"lab", {"small", "2"}},
                                 {"Zeta", {"z", "3"}},
                                 {"Lab", {"big", "4"}},
                                 {"alpha", {"a", "5"}}}));
    VarkoPlcList dlg(nullptr);
    // Built without show(): the list is already filled at construction.
    EXPECT_EQ(rows(dlg), QStringList({"alpha", "beta", "Lab", "lab", "Zeta"}));
    select(dlg, "lab");
    EXPECT_EQ(field(dlg, "txt_address")->text(), "small");
    select(dlg, "Lab");
    EXPECT_EQ(field(dlg, "txt_address")->text(), "big");
}

// Remove asks a yes/no question naming the selected connection. No changes nothing, while Yes
// drops the entry from the table and the list and resets the fields.
TEST_F(VarkoPlcListTest, RemoveAsksWithTheNameAndNoChangesNothing) {
    ASSERT_TRUE(saveConnections({{"plant7", {"10.0.0.5", "55123"}}, {"lab", {"l", "1"}}}));
    VarkoPlcList dlg(nullptr);
    dlg.show();
    const ConnectionTable before = dlg._connections;

    select(dlg, "plant7");
    // Answers the next box with No instead of waiting for a user.
    Prompt::queueButton(Prompt::Button::No);
    QTest::mouseClick(button(dlg, "btn_remove"), Qt::LeftButton);
    ASSERT_EQ(Prompt::shown().size(), 1u);
    const auto& q = Prompt::shown().front();
    EXPECT_EQ(q.kind, Prompt::Kind::YesNo);
    EXPECT_EQ(q.title, "Question");
    EXPECT_EQ(q.text, "Do you really want to delete the selected connection 'plant7'?");
    EXPECT_EQ(q.parentAtShow, &dlg);
    EXPECT_EQ(dlg._connections, before);
    EXPECT_FALSE(dlg.changes);
    EXPECT_EQ(rows(dlg), QStringList({"lab", "plant7"}));
    // The fields still show plant7 after No.
    EXPECT_EQ(field(dlg, "txt_name")->text(), "plant7");

    Prompt::clearShown();
    Prompt::queueButton(Prompt::Button::Yes);
    QTest::mouseClick(button(dlg, "btn_remove"), Qt::LeftButton);
    EXPECT_EQ(Prompt::shown().size(), 1u);
    EXPECT_EQ(dlg._connections.count("plant7"), 0u);
    EXPECT_TRUE(dlg.changes);
    EXPECT_EQ(rows(dlg), QStringList({"lab"}));
    EXPECT_FALSE(button(dlg, "btn_remove")->isEnabled());
    // The port field is back at its default, as after Apply.
    EXPECT_EQ(field(dlg, "txt_port")->text(), "55123");
    // Only "Save" writes the file.
    EXPECT_EQ(get_connections().count("plant7"), 1u);

    // Nothing selected: no question, nothing removed.
    Prompt::clearShown();
    // Called directly, because the Remove button is disabled with no selection.
    dlg.evt_btnremove();
    EXPECT_TRUE(Prompt::shown().empty());
    EXPECT_EQ(dlg._connections.size(), 1u);
}

// Remembered settings exist for A, B and C, and for ghost, a name not in the table. A save after
// removing B keeps only the names still in the table.
TEST_F(VarkoPlcListTest, SavePrunesTheRememberedSettingsOfRemovedConnections) {
    ASSERT_TRUE(saveConnections({{"A", {"a", "1"}}, {"B", {"b", "2"}}, {"C", {"c", "3"}}}));
    for (auto dd : {DeviceDefaults::developer(), DeviceDefaults::programpath()})
        for (const char* n : {"A", "B", "C", "ghost"}) ASSERT_TRUE(dd._savedefaults(QString(n), settings(n)));

    VarkoPlcList dlg(nullptr);
    dlg.show();
    select(dlg, "B");
    Prompt::queueButton(Prompt::Button::Yes);  // remove B
    dlg.evt_btnremove();
    Prompt::clearShown();
    // No in the saved box keeps the dialog open, so the Escape below can be tested.
    Prompt::queueButton(Prompt::Button::No);   // stay open after saving
    QTest::mouseClick(button(dlg, "btn_save"), Qt::LeftButton);

    ASSERT_EQ(Prompt::shown().size(), 1u);
    const auto& box = Prompt::shown().front();
    EXPECT_EQ(box.kind, Prompt::Kind::YesNo);
    EXPECT_EQ(box.title, "Information");
    EXPECT_EQ(box.text, "Successfully saved. \nDo you want to close this window?");
    EXPECT_EQ(box.parentAtShow, &dlg);
    EXPECT_FALSE(dlg.changes);
    EXPECT_TRUE(dlg.isVisible());

    const ConnectionTable saved = get_connections();
    EXPECT_EQ(saved, (ConnectionTable{{"A", {"a", "1"}}, {"C", {"c", "3"}}}));
    for (auto dd : {DeviceDefaults::developer(), DeviceDefaults::programpath()}) {
        SCOPED_TRACE(dd.file().toStdString());
        // With no name, _loaddefaults returns the whole dict of remembered settings.
        const PyValue all = dd._loaddefaults(std::nullopt);
        ASSERT_TRUE(all.isDict());
        EXPECT_EQ(all.asDict().size(), 2u);
        EXPECT_EQ(dd._loaddefaults(QString("A")), settings("A"));
        EXPECT_EQ(dd._loaddefaults(QString("C")), settings("C"));
        // ghost is pruned as well, though it was never in the table.
        EXPECT_EQ(all.get("B"), nullptr);
        EXPECT_EQ(all.get("ghost"), nullptr);
    }

    // Saved and stayed: Escape closes without a question.
    Prompt::clearShown();
    QTest::keyClick(field(dlg, "txt_name"), Qt::Key_Escape);
    EXPECT_TRUE(Prompt::shown().empty());
    EXPECT_FALSE(dlg.isVisible());
}

// Saving an untouched first-run dialog writes an empty table and both settings files as empty
// dicts.
TEST_F(VarkoPlcListTest, SaveWithoutDefaultsFilesCreatesBothEmptyAndYesCloses) {
    VarkoPlcList dlg(nullptr);
    dlg.show();
    Prompt::queueButton(Prompt::Button::Yes);
    // Called directly; the queued Yes answers the saved box.
    dlg.evt_btnsave();
    // An unchanged table is written all the same.
    EXPECT_TRUE(QFile::exists(savefile_connections()));
    EXPECT_TRUE(get_connections().empty());
    for (auto dd : {DeviceDefaults::developer(), DeviceDefaults::programpath()}) {
        SCOPED_TRACE(dd.file().toStdString());
        ASSERT_TRUE(QFile::exists(dd.file()));
        PyValue all;
        EXPECT_EQ(readDictFile(dd.file(), all), ReadStatus::Ok);
        EXPECT_TRUE(all.isDict());
        EXPECT_TRUE(all.asDict().empty());
    }
    // Yes closed it at once, with no quit question.
    EXPECT_EQ(Prompt::shown().size(), 1u);
    EXPECT_FALSE(dlg.isVisible());
}

// Two ways to make writing the table fail. Each must show one error box and leave the dialog, its
// table and the settings files as they were.
TEST_F(VarkoPlcListTest, FailedSaveReportsAndKeepsEverything) {
    // Settings folders that cannot take connections.dat; root ignores
    // permission bits, so the obstacles are files and folders in the way.
    const std::function<void(const TempHome&)> obstacles[] = {
        // the settings folder name is taken by a file
        [](const TempHome& home) {
            // Opening for writing creates an empty file where the settings folder would go.
            QFile f(home.file(".varkopyplc"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        },
        // connections.dat is a folder
        [](const TempHome& home) {
            // Remembered settings for gone are stored too, so a prune would be visible.
            ASSERT_TRUE(QDir(home.path()).mkpath(".varkopyplc/connections.dat"));
            ASSERT_TRUE(DeviceDefaults::developer()._savedefaults(QString("gone"), settings("g")));
        },
    };
    // Each pass uses a fresh TempHome for its own obstacle.
    for (std::size_t i = 0; i < std::size(obstacles); ++i) {
        SCOPED_TRACE(i);
        TempHome fresh;
        obstacles[i](fresh);
        Prompt::clearShown();
        VarkoPlcList dlg(nullptr);
        dlg.show();
        QTest::keyClicks(field(dlg, "txt_name"), "plant7");
        QTest::keyClicks(field(dlg, "txt_address"), "10.0.0.5");
        QTest::mouseClick(button(dlg, "btn_apply"), Qt::LeftButton);
        ASSERT_TRUE(dlg.changes);

        QTest::mouseClick(button(dlg, "btn_save"), Qt::LeftButton);
        ASSERT_EQ(Prompt::shown().size(), 1u);
        const auto& box = Prompt::shown().front();
        EXPECT_EQ(box.kind, Prompt::Kind::Error);
        EXPECT_EQ(box.title, "Error");
        EXPECT_EQ(box.text, "Failed to save connections");
        EXPECT_EQ(box.parentAtShow, &dlg);
        EXPECT_TRUE(dlg.changes);
        // The entry keeps the default port taken from the field.
        EXPECT_EQ(dlg._connections.at("plant7"), (Connection{"10.0.0.5", "55123"}));
        EXPECT_TRUE(dlg.isVisible());
        // Nothing was pruned.
        if (QFileInfo(savefile_developer()).exists())
            EXPECT_NE(DeviceDefaults::developer()._loaddefaults(std::nullopt).get("gone"), nullptr);
        // Only the second obstacle has a developer file to check, and in neither case does the
        // failed save write the programpath file.
        EXPECT_FALSE(QFileInfo::exists(savefile_programpath()));

        // The unsaved changes still guard closing.
        Prompt::clearShown();
        Prompt::queueButton(Prompt::Button::No);
        // close() meets the quit question, and No keeps the dialog open.
        dlg.close();
        EXPECT_EQ(Prompt::shown().size(), 1u);
        EXPECT_TRUE(dlg.isVisible());
    }
}

// Lets the deferred work of a freshly shown dialog run.
void settle() {
    // qWait(0) runs pending events and zero-delay timers, and processEvents() then handles what
    // they posted.
    QTest::qWait(0);
    QCoreApplication::processEvents();
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as empty, so a missing file compares equal to an empty
    // one here.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Neither a missing table nor a readable one gives a warning; settle() gives a deferred warning
// the chance to appear.
TEST_F(VarkoPlcListTest, AReadableOrAbsentTableOpensWithoutAWarning) {
    for (bool present : {false, true}) {
        SCOPED_TRACE(present);
        TempHome fresh;
        if (present) ASSERT_TRUE(saveConnections({{"plant7", {"10.0.0.5", "55123"}}}));
        Prompt::clearShown();
        VarkoPlcList dlg(nullptr);
        dlg.show();
        settle();
        EXPECT_TRUE(Prompt::shown().empty());
        EXPECT_FALSE(dlg.tableUnreadable());
    }
}

// An unreadable connections.dat: said once on opening, moved aside by the
// save that replaces it, and the remembered settings are left whole.
TEST_F(VarkoPlcListTest, AnUnreadableTableIsSaidOnceAndKeptAsideBySave) {
    const QByteArray garbage("\x80\x03 not a stored object", 22);
    // In the second pass an older .unreadable copy already exists, and the save must overwrite it
    // with the current file.
    for (bool olderCopy : {false, true}) {
        SCOPED_TRACE(olderCopy);
        TempHome fresh;
        for (auto dd : {DeviceDefaults::developer(), DeviceDefaults::programpath()})
            for (const char* n : {"A", "B"}) ASSERT_TRUE(dd._savedefaults(QString(n), settings(n)));
        // Byte snapshots of both settings files, compared after the save.
        const QByteArray developer = fileBytes(savefile_developer());
        const QByteArray programpath = fileBytes(savefile_programpath());
        {
            QFile f(savefile_connections());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(garbage);
        }
        const QString copy = savefile_connections() + ".unreadable";
        if (olderCopy) {
            QFile f(copy);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("an older unreadable table");
        }

        Prompt::clearShown();
        VarkoPlcList dlg(nullptr);
        dlg.show();
        // The warning comes after show() returns, so the test waits for it, for up to ten seconds.
        ASSERT_TRUE(QTest::qWaitFor([] { return !Prompt::shown().empty(); }, 10000));
        ASSERT_EQ(Prompt::shown().size(), 1u);
        {
            const auto& box = Prompt::shown().front();
            EXPECT_EQ(box.kind, Prompt::Kind::Warning);
            EXPECT_EQ(box.title, "Warning");
            // Both paths appear in the text with native separators.
            EXPECT_EQ(box.text.toStdString(),
                      "The connection table " + QDir::toNativeSeparators(savefile_connections()).toStdString() +
                          " cannot be read, so the list starts empty. Saving keeps the unreadable file as " +
                          QDir::toNativeSeparators(copy).toStdString() + ".");
            EXPECT_EQ(box.parentAtShow, &dlg);
        }
        EXPECT_EQ(list(dlg)->count(), 0);
        EXPECT_TRUE(dlg.tableUnreadable());
        // Once only, however often it is shown again.
        dlg.hide();
        dlg.show();
        settle();
        EXPECT_EQ(Prompt::shown().size(), 1u);
        // Opening alone changes no file.
        EXPECT_EQ(fileBytes(savefile_connections()), garbage);

        QTest::keyClicks(field(dlg, "txt_name"), "C");
        QTest::keyClicks(field(dlg, "txt_address"), "c.local");
        QTest::mouseClick(button(dlg, "btn_apply"), Qt::LeftButton);
        Prompt::clearShown();
        Prompt::queueButton(Prompt::Button::No);  // stay open
        // This save replaces the unreadable table and keeps the old file as copy; No keeps the
        // dialog open.
        QTest::mouseClick(button(dlg, "btn_save"), Qt::LeftButton);
        ASSERT_EQ(Prompt::shown().size(), 1u);
        EXPECT_EQ(Prompt::shown().front().title, "Information");

        EXPECT_EQ(fileBytes(copy), garbage);  // the newest unreadable table
        // Starts from Unreadable, so Ok shows that get_connections() wrote the status.
        ReadStatus status = ReadStatus::Unreadable;
        EXPECT_EQ(get_connections(&status), (ConnectionTable{{"C", {"c.local", "55123"}}}));
        EXPECT_EQ(status, ReadStatus::Ok);
        // After a successful save the dialog no longer counts the table as unreadable.
        EXPECT_FALSE(dlg.tableUnreadable());
        // Not pruned: A and B may well be in the unreadable table.
        EXPECT_EQ(fileBytes(savefile_developer()), developer);
        EXPECT_EQ(fileBytes(savefile_programpath()), programpath);

        // The next save is an ordinary one: it prunes, and the copy stays.
        Prompt::clearShown();
        // Yes closes the dialog after this second save.
        Prompt::queueButton(Prompt::Button::Yes);
        QTest::mouseClick(button(dlg, "btn_save"), Qt::LeftButton);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(fileBytes(copy), garbage);
        // Only C is in the table now and only A and B had settings, so pruning leaves both files
        // empty.
        for (auto dd : {DeviceDefaults::developer(), DeviceDefaults::programpath()})
            EXPECT_TRUE(dd._loaddefaults(std::nullopt).asDict().empty()) << dd.file().toStdString();
    }
}

// When the old file cannot be moved aside, save fails. The original table and the settings stay
// byte for byte, and the dialog keeps its changes and its unreadable state.
TEST_F(VarkoPlcListTest, AnUnreadableTableThatCannotBeMovedAsideIsNotReplaced) {
    const QByteArray garbage("not a stored object");
    ASSERT_TRUE(DeviceDefaults::developer()._savedefaults(QString("A"), settings("A")));
    const QByteArray developer = fileBytes(savefile_developer());
    {
        QFile f(savefile_connections());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(garbage);
    }
    // A folder that is not empty stands where the copy would go.
    ASSERT_TRUE(QDir().mkpath(savefile_connections() + ".unreadable/inside"));

    VarkoPlcList dlg(nullptr);
    dlg.show();
    // Waits for the opening warning before editing.
    ASSERT_TRUE(QTest::qWaitFor([] { return !Prompt::shown().empty(); }, 10000));
    QTest::keyClicks(field(dlg, "txt_name"), "C");
    QTest::keyClicks(field(dlg, "txt_address"), "c.local");
    QTest::mouseClick(button(dlg, "btn_apply"), Qt::LeftButton);
    Prompt::clearShown();
    // No answer is queued, because the error box is the only prompt.
    QTest::mouseClick(button(dlg, "btn_save"), Qt::LeftButton);
    ASSERT_EQ(Prompt::shown().size(), 1u);
    EXPECT_EQ(Prompt::shown().front().kind, Prompt::Kind::Error);
    EXPECT_EQ(Prompt::shown().front().text, "Failed to save connections");
    EXPECT_EQ(fileBytes(savefile_connections()), garbage);
    EXPECT_EQ(fileBytes(savefile_developer()), developer);
    EXPECT_TRUE(dlg.changes);
    EXPECT_TRUE(dlg.tableUnreadable());
}

// Four ways to close, each tried on an unchanged dialog and on one with an applied entry.
TEST_F(VarkoPlcListTest, ClosingAsksOnlyWithUnsavedChangesAndDefaultsToNo) {
    using Way = std::function<void(VarkoPlcList&)>;
    const std::pair<const char*, Way> ways[] = {
        {"Escape", [](VarkoPlcList& d) { QTest::keyClick(field(d, "txt_port"), Qt::Key_Escape); }},
        {"Escape in the list", [](VarkoPlcList& d) { QTest::keyClick(list(d), Qt::Key_Escape); }},
        {"Close", [](VarkoPlcList& d) { QTest::mouseClick(button(d, "btn_close"), Qt::LeftButton); }},
        {"window", [](VarkoPlcList& d) { d.close(); }},
    };
    for (const auto& [label, closeBy] : ways) {
        SCOPED_TRACE(label);
        // Unchanged: no question.
        {
            Prompt::clearShown();
            VarkoPlcList dlg(nullptr);
            dlg.show();
            // An unchanged dialog closes with no question.
            closeBy(dlg);
            EXPECT_TRUE(Prompt::shown().empty());
            EXPECT_FALSE(dlg.isVisible());
        }
        // Changed: "no" keeps it open with the edits; "yes" drops them.
        VarkoPlcList dlg(nullptr);
        dlg.show();
        QTest::keyClicks(field(dlg, "txt_name"), "lab");
        QTest::keyClicks(field(dlg, "txt_address"), "lab.local");
        QTest::mouseClick(button(dlg, "btn_apply"), Qt::LeftButton);
        Prompt::clearShown();
        Prompt::queueButton(Prompt::Button::No);
        closeBy(dlg);
        ASSERT_EQ(Prompt::shown().size(), 1u);
        const auto& q = Prompt::shown().front();
        EXPECT_EQ(q.kind, Prompt::Kind::YesNo);
        EXPECT_EQ(q.title, "Question");
        EXPECT_EQ(q.text, kQuit);
        // The default button is No, so the edits are kept unless Yes is chosen.
        EXPECT_EQ(q.defaultButton, Prompt::Button::No);
        EXPECT_EQ(q.parentAtShow, &dlg);
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_TRUE(dlg.changes);
        EXPECT_EQ(dlg._connections.count("lab"), 1u);

        // The second attempt answers Yes and drops the edits.
        Prompt::queueButton(Prompt::Button::Yes);
        closeBy(dlg);
        EXPECT_FALSE(dlg.isVisible());
        // Nothing was saved, so the table in the test's home is still empty.
        EXPECT_TRUE(get_connections().empty());
    }
}

}  // namespace
}  // namespace gantrel
