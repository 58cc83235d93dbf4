/*
 * Keeps the dialog's working MQTT mapping against the service's stored configuration. settings_
 * starts from defaults(), load() overwrites each stored key in the form shownValue gives, and
 * edited() compares one key against its stored value, or against its default when the service
 * lacks it. changed, unsendableField and write all go through edited(). The five keys in kNumbers
 * are compared and written as integers, the rest as text.
 */
#include "options/mqttconfig.h"

#include <algorithm>

#include "settings/translation.h"

namespace gantrel {

namespace {

// The integer keys, each with the field of the MQTT dialog that edits it.
struct MqttNumber {
    const char* key;
    const char* field;
};
// These labels are what unsendableField returns for the error text.
constexpr MqttNumber kNumbers[] = {
    {"mqttsendinterval", N_("Publish all exported values every n seconds")},
    {"mqttsend_on_event", "Send exported values immediately on value change"},
    {"mqttwrite_outputs", "Allow MQTT to set outputs on Varko"},
    {"mqttport", N_("Broker port")},
    {"mqtttls_set", "Use TLS"},
};

// Null for the text keys; this is what decides integer comparison and integer writing.
const MqttNumber* numberKey(const QString& key) {
    const auto* it = std::find_if(std::begin(kNumbers), std::end(kNumbers),
                                  [&](const MqttNumber& n) { return key == QLatin1String(n.key); });
    return it == std::end(kNumbers) ? nullptr : it;
}

// A stored value as the MQTT dialog shows it. Nil and kinds no field can
// show read as an empty (invalid) variant.
QVariant shownValue(const Value& value) {
    switch (value.type()) {
    case Value::Type::Int:
        return QVariant(qlonglong(value.asInt()));
    case Value::Type::Bool:
        // A bool shows as 1 or 0, so it reads like the other flag values.
        return QVariant(value.asBool() ? 1 : 0);
    case Value::Type::Double:
        return QVariant(value.asDouble());
    case Value::Type::String:
        return QVariant(QString::fromStdString(value.asString()));
    default:
        return QVariant();
    }
}

}  // namespace

const MqttSettings& MqttConfig::defaults() {
    static const MqttSettings values{
        {QStringLiteral("mqttbasetopic"), QStringLiteral("varko01")},
        {QStringLiteral("mqttclient_id"), QString()},
        {QStringLiteral("mqttbroker_address"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("mqttpassword"), QString()},
        {QStringLiteral("mqttport"), 1883},
        {QStringLiteral("mqttsend_on_event"), 0},
        {QStringLiteral("mqttsendinterval"), 30},
        {QStringLiteral("mqtttls_set"), 0},
        {QStringLiteral("mqttusername"), QString()},
        {QStringLiteral("mqttwrite_outputs"), 0},
    };
    return values;
}

void MqttConfig::load(const ServiceConfig& dc) {
    for (auto& [key, value] : settings_)
        if (const Value* stored = configValue(dc, key.toStdString())) value = shownValue(*stored);
}

bool MqttConfig::edited(const ServiceConfig& dc, const QString& key) const {
    // Keys the service did not send stand for their defaults, so an edit of
    // them is a change like any other.
    const Value* stored = configValue(dc, key.toStdString());
    const QVariant before = stored ? shownValue(*stored) : defaults().at(key);
    // Numeric comparison applies only to kNumbers keys; either way, a stored 30 and a field text
    // "30" count as the same.
    return !MqttManager::sameValue(before, settings_.at(key), numberKey(key) != nullptr);
}

bool MqttConfig::changed(const ServiceConfig& dc) const {
    return std::any_of(settings_.begin(), settings_.end(),
                       [&](const auto& entry) { return edited(dc, entry.first); });
}

const char* MqttConfig::unsendableField(const ServiceConfig& dc) const {
    for (const MqttNumber& n : kNumbers) {
        const QString key = QLatin1String(n.key);
        // Checked in kNumbers order, so the first such key in that order is the one reported.
        if (edited(dc, key) && !MqttManager::storedNumber(settings_.at(key))) return n.field;
    }
    return nullptr;
}

void MqttConfig::write(const ServiceConfig& dc, ServiceConfig& config) const {
    for (const auto& [key, value] : settings_) {
        const std::string name = key.toStdString();
        if (configValue(dc, name) && !edited(dc, key)) continue;  // goes back as it came
        // The dereference relies on unsendableField() having returned nullptr. A key absent from
        // dc is written even when untouched, e.g. mqttport as 1883.
        if (numberKey(key))
            setConfigValue(config, name, Value(*MqttManager::storedNumber(value)));
        else
            setConfigValue(config, name, textValue(value.toString()));
    }
}

}  // namespace gantrel
