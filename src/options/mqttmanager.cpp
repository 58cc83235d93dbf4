/*
 * A modal dialog that edits the ten MQTT keys of an MqttSettings mapping. The constructor first
 * checks that every key is present, then builds each field from its key's value, using toString()
 * for text and number fields and isSet for tick boxes. storedNumber and sameValue, which
 * MqttConfig also uses, decide how a field compares with the value it came from. _changesdone and
 * _save apply the same per-field tests, so only fields that differ from their starting value are
 * written back, and untouched keys keep their original form.
 */
#include "options/mqttmanager.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <limits>
#include <stdexcept>

#include "options/optionwidgets.h"
#include "settings/translation.h"
#include "ui/mnemonics.h"
#include "ui/prompt.h"
#include "settings/textfill.h"

namespace gantrel {

namespace {

const QString kBasetopic = QStringLiteral("mqttbasetopic");
const QString kSendinterval = QStringLiteral("mqttsendinterval");
const QString kSendOnEvent = QStringLiteral("mqttsend_on_event");
const QString kWriteOutputs = QStringLiteral("mqttwrite_outputs");
const QString kBrokerAddress = QStringLiteral("mqttbroker_address");
const QString kPort = QStringLiteral("mqttport");
const QString kTls = QStringLiteral("mqtttls_set");
const QString kUsername = QStringLiteral("mqttusername");
const QString kPassword = QStringLiteral("mqttpassword");
const QString kClientId = QStringLiteral("mqttclient_id");

// The caption beside a field; its text, the translation plus ':', is also what _createwidgets
// matches to attach buddies.
QLabel* fieldLabel(const char* key, QWidget* parent) {
    return new QLabel(T(key) + u':', parent);
}

QLabel* helpText(const char* key, QWidget* parent) {
    auto* label = new QLabel(T(key), parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Plain text, so the help strings show as written, with their line breaks and tabs.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Any value that reads as a nonzero whole number ticks a box; unreadable values and 0 leave it
// unticked.
bool isSet(const QVariant& value) { return MqttManager::storedNumber(value).value_or(0) != 0; }

}  // namespace

// --- MqttManager -------------------------------------------------------------------

const QStringList& MqttManager::keys() {
    // The ten keys the constructor requires in the mapping.
    static const QStringList all{kBasetopic, kSendinterval, kSendOnEvent, kWriteOutputs,
                                 kBrokerAddress, kPort, kTls, kUsername, kPassword, kClientId};
    return all;
}

std::optional<int> MqttManager::storedNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong: {
        const long long n = value.toLongLong();
        // Values outside int, e.g. 3000000000, give no number rather than a wrapped one.
        if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
            return std::nullopt;
        return static_cast<int>(n);
    }
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::QString:
        // Text counts as a number only as far as NumberField::wholeNumber accepts it.
        return NumberField::wholeNumber(value.toString());
    default:
        return std::nullopt;
    }
}

bool MqttManager::sameValue(const QVariant& before, const QVariant& now, bool integer) {
    if (integer) {
        const auto a = storedNumber(before);
        const auto b = storedNumber(now);
        if (a && b) return *a == *b;
    }
    // Not both whole numbers: the same when they read the same, so a field
    // left alone over nil or a float is no change.
    return before.toString() == now.toString();
}

MqttSettings& MqttManager::checked(MqttSettings& settings) {
    // Runs in the member initializer, so a missing key throws before any widget is built.
    for (const QString& key : keys())
        if (settings.find(key) == settings.end())
            throw std::invalid_argument("settings lacks the key '" + key.toStdString() + "'");
    return settings;
}

// readonly_ only decides which controls are enabled.
MqttManager::MqttManager(QWidget* parent, MqttSettings& settings, bool readonly)
    : CheckedCloseDialog(parent), settings_(checked(settings)), readonly_(readonly) {
    _createwidgets();
    assignMnemonics(this);
}

void MqttManager::_createwidgets() {
    setWindowTitle(T("MQTT Settings"));
    auto* main = new QVBoxLayout(this);
    main->setSizeConstraint(QLayout::SetFixedSize);  // not resizable

    // A read-only view used only to fill the fields.
    const MqttSettings& s = settings_;

    // --- base topic --------------------------------------------------------------
    auto* grpTopic = new QGroupBox(T("MQTT base topic"), this);
    auto* topicGrid = new QGridLayout(grpTopic);
    topicGrid->addWidget(fieldLabel(N_("Base topic"), grpTopic), 0, 0);
    txt_mqttbasetopic_ = makeLineEdit("txt_mqttbasetopic", grpTopic);
    txt_mqttbasetopic_->setText(s.at(kBasetopic).toString());
    txt_mqttbasetopic_->setFixedWidth(fieldWidth(txt_mqttbasetopic_, 34));
    topicGrid->addWidget(txt_mqttbasetopic_, 0, 1, Qt::AlignLeft);
    topicGrid->addWidget(
        helpText(N_("The base topic is the first part of any mqtt topic, the\nVarko will publish. "
                    "You can use any character\nincluding '/' to structure the messages on your "
                    "broker.\n\nFor example: varko0000/data"),
                 grpTopic),
        1, 0, 1, 2);
    topicGrid->setColumnStretch(1, 1);
    main->addWidget(grpTopic);

    // --- publishing ----------------------------------------------------------------
    auto* grpPublish = new QGroupBox(T("MQTT publish settings"), this);
    auto* publishGrid = new QGridLayout(grpPublish);
    publishGrid->addWidget(fieldLabel(N_("Publish all exported values every n seconds"), grpPublish),
                           0, 0);
    txt_mqttsendinterval_ = new NumberField(grpPublish);
    txt_mqttsendinterval_->setObjectName(QStringLiteral("txt_mqttsendinterval"));
    // Numbers are shown through toString(), so an invalid or nil value gives an empty field.
    txt_mqttsendinterval_->setText(s.at(kSendinterval).toString());
    txt_mqttsendinterval_->setWidthInChars(5);
    publishGrid->addWidget(txt_mqttsendinterval_, 0, 1, Qt::AlignLeft);
    publishGrid->addWidget(helpText(N_("Topic: \t[basetopic]/io/[ioname]"), grpPublish), 1, 0, 1, 2);
    ckb_mqttsend_on_event_ =
        new QCheckBox(T("Send exported values immediately on value change"), grpPublish);
    ckb_mqttsend_on_event_->setObjectName(QStringLiteral("ckb_mqttsend_on_event"));
    // isSet turns a stored value such as 2 into a tick; flagChanged later compares against that
    // tick, not the stored value.
    ckb_mqttsend_on_event_->setChecked(isSet(s.at(kSendOnEvent)));
    publishGrid->addWidget(ckb_mqttsend_on_event_, 2, 0, 1, 2);
    publishGrid->addWidget(helpText(N_("Topic: \t[basetopic]/event/[ioname]"), grpPublish), 3, 0, 1,
                           2);
    publishGrid->setColumnStretch(1, 1);
    main->addWidget(grpPublish);

    // --- setting outputs -------------------------------------------------------------
    auto* grpOutputs = new QGroupBox(T("MQTT set outputs"), this);
    auto* outputsLayout = new QVBoxLayout(grpOutputs);
    ckb_mqttwrite_outputs_ = new QCheckBox(T("Allow MQTT to set outputs on Varko"), grpOutputs);
    ckb_mqttwrite_outputs_->setObjectName(QStringLiteral("ckb_mqttwrite_outputs"));
    ckb_mqttwrite_outputs_->setChecked(isSet(s.at(kWriteOutputs)));
    outputsLayout->addWidget(ckb_mqttwrite_outputs_);
    outputsLayout->addWidget(
        helpText(N_("The Varko will subscribe a topic on which your mqtt\nclient can publish "
                    "messages with the new io value as payload.\n\nPublish values with topic: "
                    "\t[basetopic]/set/[outputname]"),
                 grpOutputs));
    main->addWidget(grpOutputs);

    // --- broker ---------------------------------------------------------------------
    auto* grpBroker = new QGroupBox(T("MQTT broker settings"), this);
    auto* brokerGrid = new QGridLayout(grpBroker);
    // Shared builder for the broker text fields: each is made, filled from its key and sized to
    // `chars` characters.
    auto textField = [&](const QString& key, const char* name, int chars) {
        QLineEdit* field = makeLineEdit(name, grpBroker);
        field->setText(s.at(key).toString());
        field->setFixedWidth(fieldWidth(field, chars));
        return field;
    };
    brokerGrid->addWidget(fieldLabel(N_("Broker address"), grpBroker), 0, 0);
    txt_mqttbroker_address_ = textField(kBrokerAddress, "txt_mqttbroker_address", 30);
    brokerGrid->addWidget(txt_mqttbroker_address_, 0, 1, Qt::AlignLeft);

    brokerGrid->addWidget(fieldLabel(N_("Broker port"), grpBroker), 1, 0);
    auto* portRow = new QHBoxLayout;
    txt_mqttport_ = new NumberField(grpBroker);
    txt_mqttport_->setObjectName(QStringLiteral("txt_mqttport"));
    txt_mqttport_->setText(s.at(kPort).toString());
    txt_mqttport_->setWidthInChars(6);
    portRow->addWidget(txt_mqttport_);
    portRow->addSpacing(12);
    ckb_mqtttls_set_ = new QCheckBox(T("Use TLS") + u':', grpBroker);
    ckb_mqtttls_set_->setObjectName(QStringLiteral("ckb_mqtttls_set"));
    ckb_mqtttls_set_->setChecked(isSet(s.at(kTls)));
    portRow->addWidget(ckb_mqtttls_set_);
    portRow->addStretch(1);
    brokerGrid->addLayout(portRow, 1, 1);

    brokerGrid->addWidget(fieldLabel(N_("Username"), grpBroker), 2, 0);
    txt_mqttusername_ = textField(kUsername, "txt_mqttusername", 30);
    brokerGrid->addWidget(txt_mqttusername_, 2, 1, Qt::AlignLeft);

    brokerGrid->addWidget(fieldLabel(N_("Password"), grpBroker), 3, 0);
    txt_mqttpassword_ = textField(kPassword, "txt_mqttpassword", 30);
    // Only the display is masked; the value is still kept and saved as plain text in the mapping.
    txt_mqttpassword_->setEchoMode(QLineEdit::Password);
    brokerGrid->addWidget(txt_mqttpassword_, 3, 1, Qt::AlignLeft);

    brokerGrid->addWidget(fieldLabel(N_("Client ID"), grpBroker), 4, 0);
    txt_mqttclient_id_ = textField(kClientId, "txt_mqttclient_id", 30);
    brokerGrid->addWidget(txt_mqttclient_id_, 4, 1, Qt::AlignLeft);
    brokerGrid->setColumnStretch(1, 1);
    main->addWidget(grpBroker);

    // --- save / close ----------------------------------------------------------------
    const SaveCloseRow buttons = addSaveCloseRow(this, main);
    QPushButton* btnSave = buttons.save;
    QPushButton* btnClose = buttons.close;

    // Read-only disables every editing control and Save, while Close stays usable.
    if (readonly_) {
        for (QWidget* w : std::initializer_list<QWidget*>{
                 txt_mqttbasetopic_, txt_mqttsendinterval_, ckb_mqttsend_on_event_,
                 ckb_mqttwrite_outputs_, txt_mqttbroker_address_, txt_mqttport_,
                 ckb_mqtttls_set_, txt_mqttusername_, txt_mqttpassword_, txt_mqttclient_id_,
                 btnSave})
            w->setEnabled(false);
    }

    connect(btnSave, &QPushButton::clicked, this, &MqttManager::_save);
    connect(btnClose, &QPushButton::clicked, this, &MqttManager::_checkclose);
    // Each field is announced by the label beside it.
    const std::pair<const char*, QWidget*> named[] = {
        {N_("Base topic"), txt_mqttbasetopic_},
        {N_("Publish all exported values every n seconds"), txt_mqttsendinterval_},
        {N_("Broker address"), txt_mqttbroker_address_},
        {N_("Broker port"), txt_mqttport_},
        {N_("Username"), txt_mqttusername_},
        {N_("Password"), txt_mqttpassword_},
        {N_("Client ID"), txt_mqttclient_id_}};
    // Captions are found by exact text, so a field whose caption text differs from its fieldLabel
    // gets no buddy.
    const auto labels = findChildren<QLabel*>();
    for (const auto& [key, field] : named) {
        // The accessible name is set whether or not a matching label is found.
        field->setAccessibleName(T(key));
        for (QLabel* label : labels)
            if (label->text() == T(key) + u':') label->setBuddy(field);
    }
    txt_mqttbasetopic_->setFocus();
}

std::array<std::pair<const QLineEdit*, const QString*>, 5> MqttManager::textFields() const {
    // Pointers into the file-scope key strings, which live for the whole program.
    return {{{txt_mqttbasetopic_, &kBasetopic},
             {txt_mqttbroker_address_, &kBrokerAddress},
             {txt_mqttusername_, &kUsername},
             {txt_mqttpassword_, &kPassword},
             {txt_mqttclient_id_, &kClientId}}};
}

std::array<std::pair<const QCheckBox*, const QString*>, 3> MqttManager::flagFields() const {
    return {{{ckb_mqttsend_on_event_, &kSendOnEvent},
             {ckb_mqttwrite_outputs_, &kWriteOutputs},
             {ckb_mqtttls_set_, &kTls}}};
}

bool MqttManager::textChanged(const QLineEdit* field, const QString& key) const {
    // Compared as text, so a stored nil left as an empty field is no change.
    return !sameValue(settings_.at(key), field->text(), false);
}

bool MqttManager::numberChanged(const NumberField* field, const QString& key) const {
    // Compared as whole numbers when both sides read as one, otherwise as text.
    return !sameValue(settings_.at(key), field->text(), true);
}

bool MqttManager::flagChanged(const QCheckBox* box, const QString& key) const {
    // Against the tick the stored value showed: a stored 2 left ticked is
    // no change, and a save leaves it as it is.
    return box->isChecked() != isSet(settings_.at(key));
}

bool MqttManager::_changesdone() const {
    for (const auto& [field, key] : textFields())
        if (textChanged(field, *key)) return true;
    // The two number fields; the flags are then checked against the tick they were shown with.
    if (numberChanged(txt_mqttsendinterval_, kSendinterval) || numberChanged(txt_mqttport_, kPort))
        return true;
    for (const auto& [box, key] : flagFields())
        if (flagChanged(box, *key)) return true;
    return false;
}

void MqttManager::_save() {
    // Both numbers are checked before anything is written, so a refused save
    // leaves the caller's mapping exactly as it was.
    const bool intervalChanged = numberChanged(txt_mqttsendinterval_, kSendinterval);
    const bool portChanged = numberChanged(txt_mqttport_, kPort);
    const auto interval = NumberField::wholeNumber(txt_mqttsendinterval_->text());
    const auto port = NumberField::wholeNumber(txt_mqttport_->text());
    // The interval is reported first. A number field left unchanged is never checked, so an
    // unreadable stored value survives a save.
    const char* wrong = intervalChanged && !interval ? N_("Publish all exported values every n seconds")
                        : portChanged && !port       ? N_("Broker port")
                                                     : nullptr;
    if (wrong) {
        // The message names the field by its translated caption.
        const QString text = fillText(T("The value of '{0}' is not a whole number."), {T(wrong)});
        Prompt::error(this, T("Error"), text);
        // Returns with the dialog still open and nothing written.
        return;
    }

    MqttSettings& s = settings_;
    for (const auto& [field, key] : textFields())
        if (textChanged(field, *key)) s[*key] = field->text();
    // Changed numbers are written as int, not as the field's text.
    if (intervalChanged) s[kSendinterval] = *interval;
    if (portChanged) s[kPort] = *port;
    for (const auto& [box, key] : flagFields())
        if (flagChanged(box, *key)) s[*key] = box->isChecked() ? 1 : 0;
    markSaved();
    _checkclose();
}

}  // namespace gantrel
