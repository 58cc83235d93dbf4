/*
 * Builds the text shown when output writes fail: failedWrites pairs each multicall answer with the
 * call that made it and adds one line per refused write, and unsendableWrite makes the line for a
 * value outside the wire range.
 */
#include "watch/writeresults.h"

#include "settings/translation.h"
#include "ui/textfill.h"

namespace gantrel {

namespace {

// Placeholders are device, output and reason; the trailing newline lets lines be concatenated.
const char* const kLine = N_("Error set value of device '{0}' Output '{1}': {2} \n");
const char* const kUnexpected = N_("unexpected reply");
const char* const kUnsendable =
    N_("the value {0} cannot be sent: XML-RPC integers run from {1} to {2}");

QString deviceLabel(const DeviceTable& devices, std::int64_t position) {
    const std::string* name = devices.name(position);
    // A device missing from the table is named by its position, e.g. 7 gives "7".
    return name ? QString::fromStdString(*name) : QString::number(position);
}

QString line(const QString& device, const QString& output, const QString& why) {
    return fillText(T(kLine), {device, output, why});
}

// The line for one answer, or an empty text when it is a success.
QString checkRecord(const DeviceTable& devices, const WriteCall& call, const Value& record) {
    // A record must be a list of at least four items: position, name, success flag, reason.
    if (!record.isArray() || record.asList().size() < 4)
        return line(deviceLabel(devices, call.position), QString::fromStdString(call.name),
                    T(kUnexpected));
    const ValueList& r = record.asList();
    // Only a bool true counts as success; anything else is a failure line.
    if (r[2].isBool() && r[2].asBool()) return {};
    const std::int64_t position = r[0].isInt() ? r[0].asInt() : call.position;
    const QString name = QString::fromStdString(r[1].isString() ? r[1].asString() : call.name);
    // The record's reason is used only when the flag is a bool and the reason a string.
    const QString why = r[2].isBool() && r[3].isString() ? QString::fromStdString(r[3].asString())
                                                         : T(kUnexpected);
    return line(deviceLabel(devices, position), name, why);
}

}  // namespace

QString failedWrites(const DeviceTable& devices, const std::vector<WriteCall>& calls,
                     const std::vector<MulticallResult>& results) {
    QString lines;
    // Stops at the shorter list, so unpaired results or calls get no line.
    for (std::size_t i = 0; i < results.size() && i < calls.size(); ++i) {
        if (const Fault* f = std::get_if<Fault>(&results[i]))
            lines += line(deviceLabel(devices, calls[i].position),
                          QString::fromStdString(calls[i].name), QString::fromStdString(f->text()));
        else
            lines += checkRecord(devices, calls[i], std::get<Value>(results[i]));
    }
    // Empty when every paired write succeeded.
    return lines;
}

QString unsendableWrite(const DeviceTable& devices, const WriteCall& call, const BigInt& value) {
    const QString why = fillText(T(kUnsendable), {QString::fromStdString(value.str()),
                                                  QString::number(kWireMin),
                                                  QString::number(kWireMax)});
    return line(deviceLabel(devices, call.position), QString::fromStdString(call.name), why);
}

}  // namespace gantrel
