// io, io set: every input and output with its decoded value, and writes to
// outputs with the watch panel's range and encoding checks.

#include <QJsonArray>
#include <QJsonObject>

#include "cli/commands.h"
#include "cli/printer.h"
#include "device/features.h"
#include "device/iotables.h"
#include "device/watchmode.h"
#include "device/writeresults.h"

namespace gantrel::cli {

namespace {

// Access levels the probe must report: 1 to read with io, 3 to write with io set. needLevel
// refuses anything below them with Refused.
constexpr int kIoReadLevel = 1;
constexpr int kIoWriteLevel = 3;

// The process-image service is started for reading (as the watch panel
// does) and left running: another client's watch panel may rely on it.
device::WatchTables openWatch(Session& s, int level, const QString& what) {
    // The version check runs before the level check, so a service that is too old is reported as
    // too old even when the level is also short. The watch service is started only after both
    // checks pass, and before its tables are read.
    s.needFeature(device::offersWatchMode(s.probe().methods), what, "0.5.3");
    s.needLevel(level, what);
    device::watchStart(s.service());
    try {
        return device::readWatchTables(s.service());
    } catch (const IoTableError& e) {
        failed(QStringLiteral("the controller's IO tables can not be used: %1").arg(QString::fromUtf8(e.what())));
    }
}

QString valueText(const IoEntry& e, const std::optional<IoValue>& v) {
    // nullopt means decodeIo could not decode the entry from the image. A bit prints as 1 or 0,
    // and any other value prints as the decimal digits of its BigInt.
    if (!v) return QStringLiteral("(not decoded)");
    if (e.isBit()) return v->bit ? QStringLiteral("1") : QStringLiteral("0");
    return QString::fromStdString(v->number.str());
}

QJsonValue valueJson(const IoEntry& e, const std::optional<IoValue>& v) {
    if (!v) return QJsonValue::Null;
    if (e.isBit()) return v->bit;
    // Beyond what a JSON number holds exactly, the digits as a text.
    static const BigInt exact = BigInt(1) << 53;
    if (v->number < exact && v->number > -exact) return qint64(v->number.convert_to<long long>());
    return QString::fromStdString(v->number.str());
}

void io(Session& s, const Invocation&, Outcome& out) {
    // The tables are read once and one process image is taken. Every entry is then decoded from
    // that same image, so all printed values come from one snapshot.
    const device::WatchTables t = openWatch(s, kIoReadLevel, QStringLiteral("io"));
    const std::string image = device::processImage(s.service());
    QJsonArray devices;
    QStringList lines;
    // Index i selects t.ios[i] and also t.devices.devices()[i]. The loop relies on the two lists
    // describing the same devices in the same order.
    for (std::size_t i = 0; i < t.ios.size(); ++i) {
        const Device& d = t.devices.devices()[i];
        const QString deviceName = QString::fromStdString(d.name);
        QJsonObject device{{QStringLiteral("position"), qint64(d.position)}, {QStringLiteral("name"), deviceName}};
        // For each device, its inputs come first and then its outputs, in both the text lines and
        // the JSON object.
        for (const bool inputs : {true, false}) {
            QJsonArray list;
            for (const IoEntry& e : inputs ? t.ios[i].inputs : t.ios[i].outputs) {
                const auto v = decodeIo(e, image);
                const QString name = QString::fromStdString(e.name);
                list.append(QJsonObject{{QStringLiteral("name"), name},
                                        {QStringLiteral("bit"), e.isBit()},
                                        {QStringLiteral("value"), valueJson(e, v)}});
                // Each line reads position, device name, "in " or "out", entry name and value, for
                // example "  2 Press  in   Start = 1". Names are cut at 60 characters and their
                // control characters become '?'.
                lines << QStringLiteral("  %1 %2  %3  %4 = %5")
                             .arg(d.position)
                             .arg(oneLine(deviceName, 60), inputs ? QStringLiteral("in ") : QStringLiteral("out"),
                                  oneLine(name, 60), valueText(e, v));
            }
            device.insert(inputs ? QStringLiteral("inputs") : QStringLiteral("outputs"), list);
        }
        devices.append(device);
    }
    out.fields.insert(QStringLiteral("devices"), devices);
    // The first line is the device count, and one line per entry follows it.
    out.line = QStringLiteral("%1 devices\n").arg(t.ios.size()) + lines.join(QLatin1Char('\n'));
}

struct Assignment {
    QString target;  // NAME or POSITION:NAME
    QString value;
};

std::vector<Assignment> parseAssignments(const QStringList& args) {
    std::vector<Assignment> out;
    for (const QString& a : args) {
        // The split is at the last '=', so "a=b=5" gives target "a=b" and value "5". "=5" (empty
        // target) and "x=" (nothing after '=') are rejected. Only the value is trimmed; the target
        // is not.
        const qsizetype eq = a.lastIndexOf(QLatin1Char('='));
        if (eq <= 0 || eq == a.size() - 1)
            throw UsageError(QStringLiteral("io set: '%1' is not NAME=VALUE").arg(a).toStdString());
        out.push_back({a.left(eq), a.mid(eq + 1).trimmed()});
    }
    return out;
}

// The parsed list is thrown away. Only the UsageError raised by a malformed word matters here.
void checkIoSet(const Invocation& inv) { parseAssignments(inv.args); }

// The output `target` names: NAME when one output of every device has it,
// POSITION:NAME otherwise.
std::pair<std::size_t, const IoEntry*> findOutput(const device::WatchTables& t, const QString& target) {
    std::optional<std::int64_t> position;
    QString name = target;
    // "12:Start" gives position 12 and name "Start". If the text before the colon is not a number,
    // as in "Lamp:A", the whole text stays the name. A leading colon (colon at index 0) also keeps
    // the whole text as the name.
    if (const qsizetype colon = target.indexOf(QLatin1Char(':')); colon > 0) {
        bool ok = false;
        const qint64 p = target.left(colon).toLongLong(&ok);
        if (ok) {
            position = p;
            name = target.mid(colon + 1);
        }
    }
    // Every matching output is counted. If two devices both have an output "Start", count becomes
    // 2 and the user is asked for POSITION:NAME. When count is 1, found holds that single match.
    std::pair<std::size_t, const IoEntry*> found{0, nullptr};
    int count = 0;
    for (std::size_t i = 0; i < t.ios.size(); ++i) {
        if (position && t.devices.devices()[i].position != *position) continue;
        for (const IoEntry& e : t.ios[i].outputs) {
            if (QString::fromStdString(e.name) != name) continue;
            found = {i, &e};
            ++count;
        }
    }
    if (count == 0) failed(QStringLiteral("there is no output %1").arg(oneLine(target, 100)));
    if (count > 1) failed(QStringLiteral("%1 names outputs of several devices; give POSITION:NAME").arg(oneLine(target, 100)));
    return found;
}

IoValue valueFor(const IoEntry& e, const Assignment& a) {
    IoValue v;
    if (e.isBit()) {
        // Bit values are compared case-insensitively, so "TRUE" and "False" are both accepted.
        const QString t = a.value.toLower();
        if (t == QLatin1String("1") || t == QLatin1String("true")) {
            v.bit = true;
        } else if (t == QLatin1String("0") || t == QLatin1String("false")) {
            v.bit = false;
        } else {
            failed(QStringLiteral("%1 is a bit output: it takes 0, 1, true or false").arg(a.target));
        }
        return v;
    }
    const auto number = parseWholeValue(a.value.toStdString());
    if (!number) failed(QStringLiteral("%1 takes a whole number, not '%2'").arg(a.target, oneLine(a.value, 60)));
    // The entry's own range is checked first, so its message names the bounds of that output. The
    // wire check that follows catches values inside an entry's range that XML-RPC integers cannot
    // carry.
    const BigInt lo = minint(e), hi = maxint(e);
    if (*number < lo || *number > hi) {
        failed(QStringLiteral("%1 is outside the range of %2: %3 to %4")
                   .arg(a.value, a.target, QString::fromStdString(lo.str()), QString::fromStdString(hi.str())));
    }
    v.number = *number;
    if (!fitsWire(e, v)) {
        failed(QStringLiteral("%1 for %2 cannot be sent: XML-RPC integers run from %3 to %4")
                   .arg(a.value, a.target)
                   .arg(kWireMin)
                   .arg(kWireMax));
    }
    return v;
}

void ioSet(Session& s, const Invocation& inv, Outcome& out) {
    const device::WatchTables t = openWatch(s, kIoWriteLevel, QStringLiteral("io set"));
    // Every value is checked before the first write goes out.
    std::vector<device::OutputWrite> writes;
    // calls mirrors writes entry for entry and in the same order. This lets failedWrites name each
    // refused write by position and output name.
    std::vector<WriteCall> calls;
    // Every assignment is resolved and checked here, and nothing is sent until all of them pass.
    // All writes then go out in one writeOutputs call.
    for (const Assignment& a : parseAssignments(inv.args)) {
        const auto [device, entry] = findOutput(t, a.target);
        const IoValue v = valueFor(*entry, a);
        const std::int64_t position = t.devices.devices()[device].position;
        writes.push_back({position, entry->name, device::wireValue(*entry, v)});
        calls.push_back({position, entry->name});
    }
    const QString lines = failedWrites(t.devices, calls, device::writeOutputs(s.service(), writes));
    // The written count is inserted before any refusal is handled, so it is present in the
    // outcome's fields in either case.
    out.fields.insert(QStringLiteral("written"), qint64(writes.size()));
    if (!lines.isEmpty()) {
        // failedWrites returns one refused write per line. Each line becomes its own trimmed error
        // entry.
        for (const QString& l : lines.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            out.errors << l.trimmed();
        failed(QStringLiteral("the controller refused a write"));
    }
    out.line = QStringLiteral("%1 outputs written").arg(writes.size());
}

}  // namespace

void addIoCommands(std::vector<Command>& t) {
    // io takes no arguments and has no check function. io set takes at least one argument with no
    // upper limit (-1) and is checked by checkIoSet.
    t.push_back({{QStringLiteral("io"), QStringLiteral("io"),
                  QStringLiteral("every input and output of every device with its decoded value"), 0, 0, {}},
                 {}, io, {}});
    t.push_back({{QStringLiteral("io set"), QStringLiteral("io set [POSITION:]NAME=VALUE..."),
                  QStringLiteral("write outputs (bits 0/1/true/false, whole values within their range)"),
                  1, -1, {}},
                 checkIoSet, ioSet, {}});
}

}  // namespace gantrel::cli
