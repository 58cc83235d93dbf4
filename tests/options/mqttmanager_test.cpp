// The MQTT settings dialog on the caller's mapping, driven offscreen.
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>
#include <stdexcept>

#include "options/mqttmanager.h"
#include "support/widgets.h"
#include "ui/mnemonics.h"
#include "ui/prompt.h"

using gantrel::MqttManager;
using gantrel::MqttSettings;
using gantrel::Prompt;

namespace {

// Every key the dialog requires, with integers as int and texts as QString, plus one "unrelated"
// key the dialog does not own; tests compare against a fresh copy to prove that a save or close
// leaves that key, and any untouched value, exactly as stored. TLS is 1 while the other two flags
// are 0, so one box starts ticked and two start empty.
MqttSettings stored() {
    return {
        {"mqttbasetopic", QStringLiteral("varko01")},
        {"mqttclient_id", QString()},
        {"mqttbroker_address", QStringLiteral("127.0.0.1")},
        {"mqttpassword", QStringLiteral("s3cret")},
        {"mqttport", 1883},
        {"mqttsend_on_event", 0},
        {"mqttsendinterval", 30},
        {"mqtttls_set", 1},
        {"mqttusername", QStringLiteral("plc")},
        {"mqttwrite_outputs", 0},
        {"unrelated", QStringLiteral("kept")},
    };
}

// Object names of the ten input widgets, three check boxes among them; the read-only test expects
// each one disabled, and the label test expects each non-box one to carry an accessible name.
const char* const kFields[] = {"txt_mqttbasetopic",  "txt_mqttsendinterval", "ckb_mqttsend_on_event",
                               "ckb_mqttwrite_outputs", "txt_mqttbroker_address", "txt_mqttport",
                               "ckb_mqtttls_set",    "txt_mqttusername",     "txt_mqttpassword",
                               "txt_mqttclient_id"};

// SetUp and TearDown both clear the prompt record, so Prompt::shown() holds only what the current
// test caused. Tests that loop over cases reset settings and, where prompts are counted, the
// record themselves, because the fixture runs SetUp once per test.
class MqttManagerTest : public testing::Test {
protected:
    void SetUp() override {
        Prompt::clearShown();
        settings = stored();
    }
    void TearDown() override { Prompt::clearShown(); }

    // Must come before any find, text, box or click, since those search dlg. Each call replaces
    // parent; because the dialog is created as a Qt child of that parent, destroying the old
    // parent also destroys the previous dialog, so repeated calls in one test leave no stale
    // window behind.
    MqttManager& open(bool readonly = false) {
        parent = std::make_unique<QWidget>();
        dlg = new MqttManager(parent.get(), settings, readonly);
        dlg->show();
        return *dlg;
    }
    template <typename W>
    W* find(const char* name) const {
        return gantrel::test::namedChild<W>(dlg, name);
    }
    QLineEdit* text(const char* name) const { return find<QLineEdit>(name); }
    // Line edits and number fields alike carry their text as a property.
    QString fieldText(const char* name) const {
        return find<QWidget>(name)->property("text").toString();
    }
    QCheckBox* box(const char* name) const { return find<QCheckBox>(name); }
    // A line edit and a spin box each offer selectAll, but through different classes, hence the
    // cast per type. Selecting everything and pressing Delete makes the typed text replace the old
    // value instead of being added to it. The ASSERT confirms the field now shows exactly the
    // typed text, so later checks test the dialog's own parsing rather than a keystroke the widget
    // dropped; as a gtest ASSERT in a void helper it ends only this helper on failure, not the
    // test.
    void retype(const char* name, const QString& value) const {
        QWidget* field = find<QWidget>(name);
        if (auto* line = qobject_cast<QLineEdit*>(field))
            line->selectAll();
        else
            qobject_cast<QAbstractSpinBox*>(field)->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, value);
        ASSERT_EQ(fieldText(name), value);
    }
    // A real mouse click rather than QAbstractButton::click, so a disabled button ignores it just
    // as it would for the operator.
    void click(const char* name) const { QTest::mouseClick(find<QPushButton>(name), Qt::LeftButton); }

    // The caller's mapping: the dialog receives it by reference and a save writes into this very
    // object (checked by identity in the save test).
    MqttSettings settings;
    std::unique_ptr<QWidget> parent;
    MqttManager* dlg = nullptr;
};

}  // namespace

TEST_F(MqttManagerTest, FieldsStartFromTheMapping) {
    open();
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("MQTT Settings"));
    EXPECT_EQ(text("txt_mqttbasetopic")->text(), QStringLiteral("varko01"));
    EXPECT_EQ(fieldText("txt_mqttsendinterval"), QStringLiteral("30"));
    EXPECT_EQ(fieldText("txt_mqttport"), QStringLiteral("1883"));
    EXPECT_EQ(text("txt_mqttbroker_address")->text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(text("txt_mqttusername")->text(), QStringLiteral("plc"));
    EXPECT_EQ(text("txt_mqttpassword")->text(), QStringLiteral("s3cret"));
    EXPECT_EQ(text("txt_mqttpassword")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(text("txt_mqttclient_id")->text(), QString());
    EXPECT_TRUE(box("ckb_mqtttls_set")->isChecked());
    EXPECT_FALSE(box("ckb_mqttsend_on_event")->isChecked());
    EXPECT_FALSE(box("ckb_mqttwrite_outputs")->isChecked());
    EXPECT_EQ(gantrel::withoutMnemonic(box("ckb_mqtttls_set")->text()), QStringLiteral("Use TLS:"));

    // Every QLabel in the dialog is gathered and each expected text must be among them; the two
    // topic lines have a tab between "Topic:" and the pattern, so the comparison is exact about
    // that whitespace.
    QStringList labels;
    for (QLabel* label : dlg->findChildren<QLabel*>())
        labels << gantrel::withoutMnemonic(label->text());
    for (const char* expected :
         {"Base topic:", "Publish all exported values every n seconds:", "Broker address:",
          "Broker port:", "Username:", "Password:", "Client ID:",
          "Topic: \t[basetopic]/io/[ioname]", "Topic: \t[basetopic]/event/[ioname]"})
        EXPECT_TRUE(labels.contains(QString::fromUtf8(expected))) << expected;
}

// With no edits, Close must neither ask a question nor write to the mapping.
TEST_F(MqttManagerTest, UntouchedDialogClosesWithoutAQuestion) {
    open();
    const MqttSettings before = settings;
    click("btn_close");
    EXPECT_TRUE(Prompt::shown().empty());
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(settings, before);
}

// Unticking TLS (stored 1, shown ticked) is a change. With No queued, Close shows one Yes/No
// question whose default is No and whose parent is the dialog, and the dialog stays open; Escape
// then goes through the same question, this time answered Yes, and the dialog closes.
TEST_F(MqttManagerTest, ChangedTlsAsksAndNoKeepsTheDialogOpen) {
    open();
    QTest::mouseClick(box("ckb_mqtttls_set"), Qt::LeftButton);
    ASSERT_FALSE(box("ckb_mqtttls_set")->isChecked());

    Prompt::queueButton(Prompt::Button::No);
    click("btn_close");
    ASSERT_EQ(Prompt::shown().size(), 1u);
    const auto& q = Prompt::shown().front();
    EXPECT_EQ(q.kind, Prompt::Kind::YesNo);
    EXPECT_EQ(q.title, QStringLiteral("Question"));
    EXPECT_EQ(q.text, QStringLiteral("Do you really want to quit? \nUnsaved changes will be lost"));
    EXPECT_EQ(q.defaultButton, Prompt::Button::No);
    EXPECT_EQ(q.parentAtShow, dlg);
    EXPECT_TRUE(dlg->isVisible());

    Prompt::queueButton(Prompt::Button::Yes);
    QTest::keyClick(dlg, Qt::Key_Escape);
    EXPECT_EQ(Prompt::shown().size(), 2u);
    EXPECT_FALSE(dlg->isVisible());
    // Closing after a confirmed discard never writes: the stored TLS value is still 1.
    EXPECT_EQ(settings.at("mqtttls_set"), QVariant(1));
}

// After every text field is retyped and two boxes toggled, a save must close without a question
// and write into the same mapping. Boxes are written as 1 or 0 (send_on_event 0→1, TLS 1→0),
// number fields as int, and text fields as QString, while "unrelated" and the untouched
// write_outputs survive unchanged.
TEST_F(MqttManagerTest, SaveWritesIntegersAndTextsIntoTheCallersMapping) {
    open();
    retype("txt_mqttbasetopic", QStringLiteral("plant/line2"));
    retype("txt_mqttsendinterval", QStringLiteral("15"));
    retype("txt_mqttport", QStringLiteral("8883"));
    retype("txt_mqttbroker_address", QStringLiteral("broker.local"));
    retype("txt_mqttusername", QStringLiteral("ops"));
    retype("txt_mqttpassword", QStringLiteral("n3w"));
    retype("txt_mqttclient_id", QStringLiteral("varko-7"));
    QTest::mouseClick(box("ckb_mqttsend_on_event"), Qt::LeftButton);
    QTest::mouseClick(box("ckb_mqtttls_set"), Qt::LeftButton);

    click("btn_save");
    EXPECT_TRUE(Prompt::shown().empty());
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(&dlg->settings(), &settings);

    const MqttSettings expected{
        {"mqttbasetopic", QStringLiteral("plant/line2")},
        {"mqttclient_id", QStringLiteral("varko-7")},
        {"mqttbroker_address", QStringLiteral("broker.local")},
        {"mqttpassword", QStringLiteral("n3w")},
        {"mqttport", 8883},
        {"mqttsend_on_event", 1},
        {"mqttsendinterval", 15},
        {"mqtttls_set", 0},
        {"mqttusername", QStringLiteral("ops")},
        {"mqttwrite_outputs", 0},
        {"unrelated", QStringLiteral("kept")},
    };
    EXPECT_EQ(settings, expected);
    for (const char* key : {"mqttport", "mqttsendinterval", "mqttsend_on_event", "mqtttls_set",
                            "mqttwrite_outputs"})
        EXPECT_EQ(settings.at(key).typeId(), QMetaType::Int) << key;
    for (const char* key : {"mqttbasetopic", "mqttclient_id", "mqttbroker_address", "mqttpassword",
                            "mqttusername"})
        EXPECT_EQ(settings.at(key).typeId(), QMetaType::QString) << key;
}

// Number fields are compared by their value, not their text: "01883" equals the stored 1883 and "
// 30" equals 30, so the dialog reports no change and closes without asking.
TEST_F(MqttManagerTest, NumbersCompareByValue) {
    open();
    retype("txt_mqttport", QStringLiteral("01883"));
    retype("txt_mqttsendinterval", QStringLiteral(" 30"));
    EXPECT_FALSE(dlg->_changesdone());
    click("btn_close");
    EXPECT_TRUE(Prompt::shown().empty());
    EXPECT_FALSE(dlg->isVisible());

    // Saving the same typed text stores the number.
    open();
    // The second open replaces the first dialog; saving the same leading-zero text stores the
    // parsed int 1883, not the string.
    retype("txt_mqttport", QStringLiteral("01883"));
    click("btn_save");
    EXPECT_EQ(settings.at("mqttport"), QVariant(1883));
    EXPECT_EQ(settings.at("mqttport").typeId(), QMetaType::Int);
}

// A box shows ticked for 1, 2, -1 and the string "1", and unticked for 0, "x" and a null value.
// Toggling it twice brings the change state back to unchanged, because the dialog compares against
// what the box first showed rather than against the stored value. A save triggered by another
// field then leaves the stored value as it was, for example 2 stays 2 instead of becoming 1.
TEST_F(MqttManagerTest, CheckBoxesCompareAgainstWhatTheyShowed) {
    // A box left alone is no change, whatever the stored value; a save of
    // another field leaves that value as it was.
    const struct {
        QVariant value;
        bool ticked;
    } cases[] = {
        {0, false},  {1, true},  {2, true},  {-1, true}, {QStringLiteral("1"), true},
        {QStringLiteral("x"), false}, {QVariant(), false},
    };
    for (const char* key : {"mqttsend_on_event", "mqttwrite_outputs", "mqtttls_set"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << key << " = " << c.value.toString().toStdString());
            settings = stored();
            // Overwrites only the key under test, so every other value stays as stored() gives it.
            settings[key] = c.value;
            open();
            QCheckBox* b = box(("ckb_" + std::string(key)).c_str());
            EXPECT_EQ(b->isChecked(), c.ticked);
            EXPECT_FALSE(dlg->_changesdone());
            b->toggle();
            EXPECT_TRUE(dlg->_changesdone());
            b->toggle();
            EXPECT_FALSE(dlg->_changesdone());
            retype("txt_mqttclient_id", QStringLiteral("other"));
            // Calls the save slot directly; the retyped client id ensures there is a change to
            // write.
            dlg->_save();
            EXPECT_FALSE(dlg->isVisible());
            EXPECT_EQ(settings.at(key), c.value);
            EXPECT_EQ(settings.at("mqttclient_id"), QVariant(QStringLiteral("other")));
        }
    }
}

// Each case stores a value that no field would produce: a null, a negative number, a number held
// as text, a fraction, a word, or an int in a text field. The field shows that value's text form,
// the dialog reports no change, and a save caused by an edit elsewhere must keep both the value
// and its QVariant type; for example the string "01883" stays a string, unlike the typed "01883"
// that the previous test stores as an int.
TEST_F(MqttManagerTest, StoredValuesNoFieldWouldWriteSurviveWhenLeftAlone) {
    const struct {
        const char* key;
        QVariant value;
        const char* shown;
    } cases[] = {
        {"mqttport", QVariant(), ""},
        {"mqttport", -1, "-1"},
        {"mqttport", QStringLiteral("01883"), "01883"},
        {"mqttsendinterval", 30.5, "30.5"},
        {"mqttsendinterval", QStringLiteral("soon"), "soon"},
        {"mqttusername", QVariant(), ""},
        {"mqttbasetopic", 7, "7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " = " << c.shown);
        settings = stored();
        settings[c.key] = c.value;
        Prompt::clearShown();
        open();
        EXPECT_EQ(fieldText(("txt_" + std::string(c.key)).c_str()), c.shown);
        EXPECT_FALSE(dlg->_changesdone());
        retype("txt_mqttbroker_address", QStringLiteral("10.0.0.9"));
        click("btn_save");
        EXPECT_TRUE(Prompt::shown().empty());
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_EQ(settings.at(c.key), c.value);
        EXPECT_EQ(settings.at(c.key).typeId(), c.value.typeId());
        EXPECT_EQ(settings.at("mqttbroker_address"), QVariant(QStringLiteral("10.0.0.9")));
    }

    // A negative port, as the service takes it, is a whole number.
    settings = stored();
    // Unlike the untouched -1 above, a typed "-1" is parsed, accepted as a whole number and stored
    // as int -1, with no error prompt.
    open();
    retype("txt_mqttport", QStringLiteral("-1"));
    click("btn_save");
    EXPECT_TRUE(Prompt::shown().empty());
    EXPECT_EQ(settings.at("mqttport"), QVariant(-1));
}

// Each case is refused: letters, an empty field, a number above the int range, a fraction, and a
// lone minus sign. Save shows a single error naming the field's label, the dialog stays open, and
// the mapping equals stored(), so the valid base-topic edit made alongside is not written either;
// nothing is stored partly.
TEST_F(MqttManagerTest, NoWholeNumberIsReportedAndNothingIsStored) {
    const struct {
        const char* field;
        const char* typed;
        const char* label;
    } cases[] = {
        {"txt_mqttport", "18a3", "Broker port"},
        {"txt_mqttport", "", "Broker port"},
        {"txt_mqttport", "99999999999", "Broker port"},
        {"txt_mqttsendinterval", "1.5", "Publish all exported values every n seconds"},
        {"txt_mqttsendinterval", "-", "Publish all exported values every n seconds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        settings = stored();
        Prompt::clearShown();
        open();
        retype("txt_mqttbasetopic", QStringLiteral("changed"));
        retype(c.field, QString::fromUtf8(c.typed));
        EXPECT_TRUE(dlg->_changesdone());
        click("btn_save");
        ASSERT_EQ(Prompt::shown().size(), 1u);
        EXPECT_EQ(Prompt::shown()[0].kind, Prompt::Kind::Error);
        EXPECT_EQ(Prompt::shown()[0].title, QStringLiteral("Error"));
        EXPECT_EQ(Prompt::shown()[0].text,
                  QStringLiteral("The value of '%1' is not a whole number.").arg(QLatin1String(c.label)));
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_EQ(settings, stored());
    }
}

// Up and Down step a number field by one (1883→1884, 30→28 after two presses) with no lower limit,
// so 0 steps to -1; a field holding non-numeric text such as "x" is left as it is.
TEST_F(MqttManagerTest, UpAndDownStepANumberField) {
    open();
    QTest::keyClick(find<QWidget>("txt_mqttport"), Qt::Key_Up);
    EXPECT_EQ(fieldText("txt_mqttport"), QStringLiteral("1884"));
    QTest::keyClick(find<QWidget>("txt_mqttsendinterval"), Qt::Key_Down);
    QTest::keyClick(find<QWidget>("txt_mqttsendinterval"), Qt::Key_Down);
    EXPECT_EQ(fieldText("txt_mqttsendinterval"), QStringLiteral("28"));
    // No bounds: a number field of the MQTT dialog steps below zero.
    retype("txt_mqttsendinterval", QStringLiteral("0"));
    QTest::keyClick(find<QWidget>("txt_mqttsendinterval"), Qt::Key_Down);
    EXPECT_EQ(fieldText("txt_mqttsendinterval"), QStringLiteral("-1"));
    retype("txt_mqttport", QStringLiteral("x"));
    QTest::keyClick(find<QWidget>("txt_mqttport"), Qt::Key_Up);
    EXPECT_EQ(fieldText("txt_mqttport"), QStringLiteral("x"));
}

// In read-only mode all ten inputs and Save are disabled while Close stays enabled; values are
// still shown, and closing neither asks nor writes.
TEST_F(MqttManagerTest, ReadOnlyShowsEverythingAndOnlyCloses) {
    open(true);
    for (const char* name : kFields)
        EXPECT_FALSE(find<QWidget>(name)->isEnabled()) << name;
    EXPECT_FALSE(find<QPushButton>("btn_save")->isEnabled());
    EXPECT_TRUE(find<QPushButton>("btn_close")->isEnabled());
    EXPECT_EQ(fieldText("txt_mqttport"), QStringLiteral("1883"));
    click("btn_close");
    EXPECT_TRUE(Prompt::shown().empty());
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(settings, stored());
}

TEST_F(MqttManagerTest, ExecReturnsAfterSaveAndClose) {
    open();
    // Hidden again before exec(), which shows the dialog and runs its own event loop. The
    // single-shot step is posted so it runs inside that loop; using dlg as the context means the
    // step is dropped if the dialog is destroyed first.
    dlg->hide();
    QTimer::singleShot(0, dlg, [this] {
        retype("txt_mqttusername", QStringLiteral("other"));
        click("btn_save");
    });
    EXPECT_EQ(dlg->exec(), QDialog::Accepted);
    EXPECT_EQ(settings.at("mqttusername"), QVariant(QStringLiteral("other")));

    open();
    dlg->hide();
    // Closing an unchanged dialog ends exec() with Rejected, whereas a save ends it with Accepted.
    QTimer::singleShot(0, dlg, [this] { click("btn_close"); });
    EXPECT_EQ(dlg->exec(), QDialog::Rejected);
}

// Each key from MqttManager::keys() is removed in turn, and the constructor must throw
// std::invalid_argument whose message names that key. The final check on owner shows no widget was
// created under the parent before the throw.
TEST_F(MqttManagerTest, MissingKeyIsRefusedBeforeAnythingIsBuilt) {
    QWidget owner;
    for (const QString& key : MqttManager::keys()) {
        MqttSettings partial = stored();
        partial.erase(key);
        try {
            MqttManager refused(&owner, partial);
            ADD_FAILURE() << key.toStdString() << " missing was accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(key.toStdString()), std::string::npos);
        }
    }
    EXPECT_TRUE(owner.findChildren<QWidget*>().isEmpty());
}

TEST_F(MqttManagerTest, EveryFieldIsNamedByItsLabel) {
    open();
    int buddies = 0;
    for (QLabel* label : dlg->findChildren<QLabel*>())
        if (label->buddy()) ++buddies;
    // Seven labels have a buddy, one for each of the seven text and number fields; check boxes
    // carry their own text instead.
    EXPECT_EQ(buddies, 7);
    for (const char* name : kFields) {
        QWidget* field = find<QWidget>(name);
        if (qobject_cast<QCheckBox*>(field)) continue;  // named by its own text
        EXPECT_FALSE(field->accessibleName().isEmpty()) << name;
    }
    // The accessible name is the label text without its colon.
    EXPECT_EQ(find<QWidget>("txt_mqttport")->accessibleName(), "Broker port");
}
