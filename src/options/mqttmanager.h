#pragma once
// The MQTT settings dialog: edits the ten MQTT keys of the service's
// configuration in the mapping its opener hands over. The mapping is changed
// in place, and only by "Save"; the opener reads it after exec() returns.

#include <QLineEdit>
#include <QString>
#include <QVariant>
#include <map>
#include <optional>

#include "ui/checkedclosedialog.h"

class QCheckBox;

namespace gantrel {

// The working mapping of the options dialog: key text -> integer (int) or
// text (QString).
using MqttSettings = std::map<QString, QVariant>;

// A number field without bounds. It keeps the text exactly as typed (a
// QSpinBox would rewrite "01883" and cannot hold a non-number), so the
// change test and the check on "Save" see what the operator typed; Up/Down
// and the mouse wheel step a whole number by one like a spin box.
class NumberEdit : public QLineEdit {
public:
    explicit NumberEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void step(int delta);
};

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
    MqttSettings& get_settings() const { return settings_; }
    bool readonly() const { return readonly_; }

    bool _changesdone() const override;
    // Writes the fields into the mapping and closes. A port or interval that
    // is no whole number is reported and nothing is written.
    void _save();

    // A whole number as Python's int() reads a typed field: surrounding white
    // space, an optional sign, decimal digits. Also nullopt outside int.
    static std::optional<int> wholeNumber(const QString& text);

private:
    void _createwidgets();
    static MqttSettings& checked(MqttSettings& settings);

    MqttSettings& settings_;
    bool readonly_;

    QLineEdit* txt_mqttbasetopic_ = nullptr;
    NumberEdit* txt_mqttsendinterval_ = nullptr;
    QCheckBox* ckb_mqttsend_on_event_ = nullptr;
    QCheckBox* ckb_mqttwrite_outputs_ = nullptr;
    QLineEdit* txt_mqttbroker_address_ = nullptr;
    NumberEdit* txt_mqttport_ = nullptr;
    QCheckBox* ckb_mqtttls_set_ = nullptr;
    QLineEdit* txt_mqttusername_ = nullptr;
    QLineEdit* txt_mqttpassword_ = nullptr;
    QLineEdit* txt_mqttclient_id_ = nullptr;
};

}  // namespace gantrel
