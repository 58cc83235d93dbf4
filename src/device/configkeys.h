#pragma once
// The keys of the service's configuration that this program writes, with
// the kind of value each takes: what a text typed for a key must be before
// it is sent.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/value.h"

namespace gantrel::device {

struct ConfigKey {
    enum class Kind {
        Flag,     // the integer 0 or 1
        Count,    // a whole number of ASCII digits (no sign), within 32 bits
        Python,   // the integer 2 or 3
        Text,     // any text
        Acl,      // an IP access list with levels minLevel..maxLevel
    };
    const char* key;
    Kind kind;
    int minLevel = 0;  // Acl only
    int maxLevel = 0;
};

// Every key of the options dialog, in its table's order.
const std::vector<ConfigKey>& configKeys();
const ConfigKey* findConfigKey(std::string_view key);

// The value `text` gives `key`; nullopt, with `why` filled, when it is not
// one the key takes. Access lists are checked with the access-list model
// and sent in its written-out form.
std::optional<Value> configValueOf(const ConfigKey& key, const std::string& text, std::string* why);

// The key whose value is never shown or reported (the MQTT password).
inline constexpr std::string_view kSecretConfigKey = "mqttpassword";
// The key that switches the XML-RPC server, and with it this program's
// access, on (1) and off (0).
inline constexpr std::string_view kXmlRpcKey = "xmlrpc";

}  // namespace gantrel::device
