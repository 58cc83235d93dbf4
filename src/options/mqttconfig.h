#pragma once
// The ten MQTT keys of the service's configuration, as the options dialog
// keeps them for the MQTT settings dialog: the working mapping that dialog
// edits in place, and what goes back to the service. Only what the operator
// edited is checked and written; a stored value left alone goes back exactly
// as it came, whatever it is (a negative port, nil, a float), and a key the
// service did not send is written with its default.

#include "options/mqttmanager.h"
#include "options/serviceconfig.h"

namespace gantrel {

class MqttConfig {
public:
    // The ten keys with the values that stand for them when absent.
    static const MqttSettings& defaults();

    MqttConfig() : settings_(defaults()) {}

    // Each of the ten keys that `dc` holds overwrites its default, in the
    // form the MQTT dialog shows it.
    void load(const ServiceConfig& dc);
    MqttSettings& settings() { return settings_; }
    const MqttSettings& settings() const { return settings_; }

    // Whether the operator edited any key, against the loaded `dc`.
    bool changed(const ServiceConfig& dc) const;
    // The label of the first edited number the service cannot take, or
    // nullptr. The MQTT dialog takes the same numbers, so this holds only
    // for a working mapping changed behind its back.
    const char* unsendableField(const ServiceConfig& dc) const;
    // Writes the edited keys, and the keys `dc` lacks, over `config`;
    // needs unsendableField() to be nullptr.
    void write(const ServiceConfig& dc, ServiceConfig& config) const;

private:
    bool edited(const ServiceConfig& dc, const QString& key) const;
    MqttSettings settings_;
};

}  // namespace gantrel
