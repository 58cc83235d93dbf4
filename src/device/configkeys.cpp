/*
 * Knows which configuration keys this program may write, and turns a typed text into the value
 * each key takes. configKeys is a fixed table built once, and findConfigKey looks a name up in it.
 * configValueOf checks a text against the key's kind and gives either a value ready to send or
 * nullopt with a reason. Access lists are handed to IpAclManager, and its written-out text is what
 * gets sent.
 */
#include "device/configkeys.h"

#include <QString>
#include <stdexcept>

#include "options/shared/ipaclmanager.h"

namespace gantrel::device {

namespace {

std::optional<long long> countOfDigits(const std::string& text) {
    // At most 10 characters, so the long long cannot overflow before the 32-bit limit check:
    // "4294967295" passes the length test and is refused above 2147483647, while "12345678901" is
    // refused at once.
    if (text.empty() || text.size() > 10) return std::nullopt;
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v > 2147483647LL) return std::nullopt;
    return v;
}

}  // namespace

const std::vector<ConfigKey>& configKeys() {
    using K = ConfigKey::Kind;
    // A function-local static, built on the first call and kept for the program's life; the two
    // numbers after K::Acl are the lowest and highest level.
    static const std::vector<ConfigKey> keys = {
        {"autostart", K::Flag},
        {"autoreload", K::Flag},
        {"autoreloaddelay", K::Count},
        {"zeroonexit", K::Flag},
        {"zeroonerror", K::Flag},
        {"replace_ios", K::Text},
        {"plcprogram", K::Text},
        {"plcarguments", K::Text},
        {"pythonversion", K::Python},
        {"plcworkdir_set_uid", K::Flag},
        {"plcslave", K::Flag},
        {"plcslaveacl", K::Acl, 0, 1},
        {"mqtt", K::Flag},
        {"mqttbasetopic", K::Text},
        {"mqttclient_id", K::Text},
        {"mqttbroker_address", K::Text},
        {"mqttpassword", K::Text},
        {"mqttport", K::Count},
        {"mqttsend_on_event", K::Flag},
        {"mqttsendinterval", K::Count},
        {"mqtttls_set", K::Flag},
        {"mqttusername", K::Text},
        {"mqttwrite_outputs", K::Flag},
        {"xmlrpc", K::Flag},
        {"xmlrpcacl", K::Acl, 0, 4},
    };
    return keys;
}

const ConfigKey* findConfigKey(std::string_view key) {
    for (const ConfigKey& k : configKeys()) {
        // Exact, case-sensitive match; an unknown name gives nullptr.
        if (key == k.key) return &k;
    }
    return nullptr;
}

std::optional<Value> configValueOf(const ConfigKey& key, const std::string& text, std::string* why) {
    auto refuse = [&](const std::string& what) -> std::optional<Value> {
        if (why) *why = what;
        return std::nullopt;
    };
    using K = ConfigKey::Kind;
    switch (key.kind) {
    case K::Flag:
        // Only the exact texts count: "01", " 1" and "true" are refused.
        if (text == "0" || text == "1") return Value(text == "1" ? 1 : 0);
        return refuse("takes 0 or 1");
    case K::Count:
        if (auto v = countOfDigits(text)) return Value(*v);
        return refuse("takes a whole number of digits");
    case K::Python:
        // "3" gives 3 and "2" gives 2; "3.11" is refused.
        if (text == "2" || text == "3") return Value(text == "3" ? 3 : 2);
        return refuse("takes 2 or 3");
    case K::Text:
        // Sent as typed; a text the wire cannot carry fails when it is sent.
        return Value(text);
    case K::Acl:
        try {
            // The model throws std::invalid_argument for text it cannot take; on success its acl()
            // text, not the typed one, is sent.
            IpAclManager model(key.minLevel, key.maxLevel, QString::fromStdString(text));
            return Value(model.acl().toStdString());
        } catch (const std::invalid_argument&) {
            return refuse("takes entries PATTERN,LEVEL separated by single spaces, levels " +
                          std::to_string(key.minLevel) + " to " + std::to_string(key.maxLevel));
        }
    }
    // Reached only for a kind value outside the listed ones, since every case above returns.
    return refuse("unknown kind");
}

}  // namespace gantrel::device
