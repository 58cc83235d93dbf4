#pragma once
// The service's configuration as get_config returns it and set_config takes
// it: text keys in the order the service sent them, each mapped to a number
// or a text. Readers here never trust the device: a value of an unexpected
// type reads as "no number" or as its plain form, never as a crash.

#include <QString>
#include <QStringList>
#include <optional>
#include <string_view>

#include "service/deviceservice.h"

class QWidget;

namespace gantrel {

using ServiceConfig = ValueStruct;

// The member `key`, or nullptr when the service did not send it.
const Value* configValue(const ServiceConfig& config, std::string_view key);

// A text read as Python's int() reads it: surrounding white space, an
// optional sign, ASCII digits; bounded to 64 bits. nullopt otherwise.
std::optional<long long> numberText(const QString& text);

// A number as the service may send it: an integer, a boolean, or a text of
// decimal digits with an optional sign ("1", "0", "3"). nullopt otherwise.
std::optional<long long> numberOf(const Value& value);

// The stored number of `key`; `absent` when the key is missing, nullopt
// when it holds something that is no number.
std::optional<long long> configNumber(const ServiceConfig& config, std::string_view key,
                                      long long absent);

// The stored text of `key`; `absent` when missing. An integer reads as its
// decimal digits, any other kind as the empty text.
QString configText(const ServiceConfig& config, std::string_view key, const QString& absent);

// Overwrites `key` in place, or appends it after the keys already there.
void setConfigValue(ServiceConfig& config, std::string_view key, Value value);

Value textValue(const QString& text);

// The translation of `key` with {0} replaced by `value`.
QString fillText(const char* key, const QString& value);

// A field that must hold a count: ASCII digits only (no sign, no blanks),
// within the signed 32-bit range the transport carries. "007" gives 7.
std::optional<int> digitsValue(const QString& text);

// A reply that promises a truth value: a boolean, or an integer that is true
// when not 0. Any other kind throws ReplyError, as a failed call.
bool truthValue(const Value& reply);

// get_config, checked to be a mapping.
ServiceConfig readConfig(DeviceService& service);

// get_filelist, checked to be a list of texts.
QStringList readFileList(DeviceService& service);

enum class SaveOutcome { Saved, Refused, Unknown };

// Sends the whole configuration with set_config. A true truth value counts
// as saved; a false one shows the service's refusal, and a failed call or a
// reply of another kind shows that the settings may not have been stored.
// Boxes are parented to `parent`. Nothing of the configuration is reported.
SaveOutcome sendConfig(QWidget* parent, DeviceService& service, const ServiceConfig& config,
                       bool restart);

// The one box shown when an options dialog cannot load what it shows.
void reportLoadFailure(QWidget* parent, const std::exception& error);

}  // namespace gantrel
