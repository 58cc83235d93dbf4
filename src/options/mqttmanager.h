#pragma once
// The MQTT settings dialog: edits the ten MQTT keys of the service's
// configuration in the mapping its opener hands over. The mapping is changed
// in place, and only by "Save", which writes the fields the operator changed:
// a field left alone keeps the value it showed, whatever its kind. The opener
// reads the mapping after exec() returns.

#include <QString>
#include <QVariant>
#include <array>
#include <map>
#include <optional>
#include <utility>

#include "options/numberfield.h"
#include "ui/checkedclosedialog.h"

class QCheckBox;
class QLineEdit;

namespace gantrel {

// The working mapping of the options dialog: key text -> integer (int) or
// text (QString), or as the service stored it (a float, or nothing for nil).
using MqttSettings = std::map<QString, QVariant>;

class MqttManager : public CheckedCloseDialog {
    Q_OBJECT
public:
    // The ten keys, in the order of the dialog.
    static const QStringList& keys();

    // Throws std::invalid_argument naming the key when one of the ten keys is
    // missing from `settings`; nothing is built then. `settings` must outlive
    // the dialog.
    MqttManager(QWidget* parent, MqttSettings& settings, bool readonly = false);

    // The mapping the dialog was built with: after "Save" it holds the edited
    // values, otherwise it is untouched.
    MqttSettings& settings() const { return settings_; }
    bool readonly() const { return readonly_; }

    bool _changesdone() const override;
    // Writes the changed fields into the mapping and closes. A changed port or
    // interval that is no whole number is reported and nothing is written.
    void _save();

    // A value of an integer key as a whole number: an integer within int, a
    // boolean, or a text NumberField::wholeNumber reads. A float or nothing
    // is none. The options dialog checks what it sends by the same rule.
    static std::optional<int> storedNumber(const QVariant& value);
    // Whether `now` stands for the same value as `before`: for an integer
    // key as the same whole number, else as the same text.
    static bool sameValue(const QVariant& before, const QVariant& now, bool integer);

private:
    void _createwidgets();
    static MqttSettings& checked(MqttSettings& settings);
    std::array<std::pair<const QLineEdit*, const QString*>, 5> textFields() const;
    std::array<std::pair<const QCheckBox*, const QString*>, 3> flagFields() const;
    bool textChanged(const QLineEdit* field, const QString& key) const;
    bool numberChanged(const NumberField* field, const QString& key) const;
    bool flagChanged(const QCheckBox* box, const QString& key) const;

    MqttSettings& settings_;
    bool readonly_;

    QLineEdit* txt_mqttbasetopic_ = nullptr;
    NumberField* txt_mqttsendinterval_ = nullptr;
    QCheckBox* ckb_mqttsend_on_event_ = nullptr;
    QCheckBox* ckb_mqttwrite_outputs_ = nullptr;
    QLineEdit* txt_mqttbroker_address_ = nullptr;
    NumberField* txt_mqttport_ = nullptr;
    QCheckBox* ckb_mqtttls_set_ = nullptr;
    QLineEdit* txt_mqttusername_ = nullptr;
    QLineEdit* txt_mqttpassword_ = nullptr;
    QLineEdit* txt_mqttclient_id_ = nullptr;
};

}  // namespace gantrel
