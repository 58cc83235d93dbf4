#pragma once
// The service's configuration as get_config returns it and set_config takes
// it: text keys in the order the service sent them, each mapped to a number
// or a text. Readers here never trust the device: a value of an unexpected
// type reads as "no number" or as its plain form, never as a crash.

#include <QString>
#include <QStringList>
#include <optional>
#include <string_view>

#include "device/config.h"
#include "device/devicelink.h"
#include "service/deviceservice.h"

class QWidget;

namespace gantrel {

using device::ServiceConfig;
using device::configValue;
using device::setConfigValue;
using device::truthValue;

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

Value textValue(const QString& text);

// A field that must hold a count: ASCII digits only (no sign, no blanks),
// within the signed 32-bit range the transport carries. "007" gives 7.
std::optional<int> digitsValue(const QString& text);

// The program folder's names as texts.
QStringList fileNames(const std::vector<std::string>& names);

enum class SaveOutcome { Saved, Refused, Unknown };

// What the answer to a save (set_config) means to the operator: a true
// truth value counts as saved; a false one shows the service's refusal, and
// a failed call or a reply of another kind shows that the settings may not
// have been stored. Boxes are parented to `parent`. Nothing of the
// configuration is reported.
SaveOutcome reportSave(QWidget* parent, JobResult<bool>& answer);

// The one box shown when an options dialog cannot load what it shows.
void reportLoadFailure(QWidget* parent, const std::string& why);

}  // namespace gantrel
