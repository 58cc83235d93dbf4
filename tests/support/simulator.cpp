/*
 * Runs the Python device simulator as a child process on ports it picks itself, and talks to it
 * over a newline-delimited JSON control socket. The constructor blocks until the first stdout line
 * names both ports. stop() ends the process and collects its standard error, which start failures
 * and errorOutput() report. Every other method builds one command object and hands it to
 * control(), which connects on demand, sends one line, reads one line back and throws unless that
 * line is an object with ok true. Byte payloads travel as base64 strings both ways.
 */
#include "simulator.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <stdexcept>

namespace gantrel::test {

namespace {

// Bounds in milliseconds: starting and each control exchange may take 20 s, and each of stopping's
// two waits 10 s.
constexpr int kStartBoundMs = 20000;
constexpr int kControlBoundMs = 20000;
constexpr int kStopBoundMs = 10000;

std::runtime_error failure(const QString& what) { return std::runtime_error(what.toStdString()); }

QString base64(const QByteArray& data) { return QString::fromLatin1(data.toBase64()); }

}  // namespace

Simulator::Simulator(QStringList extraArgs) {
    const QString script = QStringLiteral(GANTREL_SOURCE_DIR) + QStringLiteral("/sim/sorbelsim.py");
    // Port 0 for both listeners lets the simulator take free ports, which it then reports on its
    // first line.
    QStringList args{script, "--port", "0", "--control-port", "0"};
    args += extraArgs;
    process_.setProgram(QStringLiteral(GANTREL_PYTHON));
    process_.setArguments(args);
    process_.start();
    if (!process_.waitForStarted(kStartBoundMs))
        throw failure("cannot start the simulator: " + process_.errorString());

    // The simulator prints exactly one line once both ports listen.
    static const QRegularExpression ready(
        QStringLiteral("^sorbelsim listening on \\S+:(\\d+) control (\\d+)\\s*$"));
    QDeadlineTimer deadline(kStartBoundMs);
    QByteArray line;
    // The wait runs in slices of at most 200 ms, so an exit or the deadline is noticed between
    // reads.
    while (!process_.canReadLine()) {
        if (process_.state() == QProcess::NotRunning || deadline.hasExpired()) {
            QString why = process_.state() == QProcess::NotRunning
                              ? QStringLiteral("the simulator exited")
                              : QStringLiteral("the simulator did not report its ports in time");
            // A throwing constructor gets no destructor call, so stop() runs here to end the
            // process and gather its standard error for the message.
            stop();
            throw failure(why + ": " + QString::fromUtf8(stderr_));
        }
        process_.waitForReadyRead(static_cast<int>(qMin<qint64>(deadline.remainingTime(), 200)));
    }
    line = process_.readLine();
    const auto match = ready.match(QString::fromUtf8(line));
    if (!match.hasMatch()) {
        stop();
        throw failure("unexpected first line from the simulator: " + QString::fromUtf8(line) + " " +
                      QString::fromUtf8(stderr_));
    }
    // Capture 1 is the service port used by url(), capture 2 the control port.
    port_ = match.captured(1).toInt();
    controlPort_ = match.captured(2).toInt();
}

Simulator::~Simulator() { stop(); }

void Simulator::stop() {
    socket_.abort();
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();  // SIGTERM: the simulator removes its temporary folders
        // If terminate is not honoured within the bound, kill() follows and gets the same bound.
        if (!process_.waitForFinished(kStopBoundMs)) {
            process_.kill();
            process_.waitForFinished(kStopBoundMs);
        }
    }
    // The new output is appended, so text already gathered by errorOutput() is kept.
    stderr_ += process_.readAllStandardError();
}

std::string Simulator::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

QJsonObject Simulator::control(const QJsonObject& command) {
    // The connection is made lazily and remade when it has dropped; abort() first clears an
    // earlier failed or closing socket.
    if (socket_.state() != QAbstractSocket::ConnectedState) {
        socket_.abort();
        socket_.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(controlPort_));
        if (!socket_.waitForConnected(kControlBoundMs))
            throw failure("cannot reach the simulator's control port: " + socket_.errorString());
    }
    // Compact JSON has no newlines, so one command is exactly one line, matching the one-line
    // reply read below.
    socket_.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    if (!socket_.waitForBytesWritten(kControlBoundMs))
        throw failure("control command not sent: " + socket_.errorString());

    QDeadlineTimer deadline(kControlBoundMs);
    while (!socket_.canReadLine()) {
        if (deadline.hasExpired() || socket_.state() != QAbstractSocket::ConnectedState)
            throw failure("no reply on the control channel: " + socket_.errorString());
        socket_.waitForReadyRead(static_cast<int>(qMin<qint64>(deadline.remainingTime(), 200)));
    }
    QJsonParseError error{};
    const QJsonDocument reply = QJsonDocument::fromJson(socket_.readLine(), &error);
    if (error.error != QJsonParseError::NoError || !reply.isObject())
        throw failure("malformed control reply: " + error.errorString());
    const QJsonObject object = reply.object();
    // A missing ok counts as false, so such a reply throws with the command and the reply's error
    // text.
    if (!object.value("ok").toBool())
        throw failure("control command " +
                      QString::fromUtf8(QJsonDocument(command).toJson(QJsonDocument::Compact)) +
                      " failed: " + object.value("error").toString());
    return object;
}

void Simulator::set(const QString& key, const QJsonValue& value) {
    control({{"cmd", "set"}, {"key", key}, {"value", value}});
}

void Simulator::fault(const QString& method, const QString& kind, int code, const QString& text, int times) {
    QJsonObject command{{"cmd", "fault"}, {"method", method}, {"kind", kind}, {"code", code}, {"text", text}};
    // A times of 0 or less leaves the key out, which the header documents as lasting until
    // clearFaults().
    if (times > 0)
        command.insert("times", times);
    control(command);
}

void Simulator::clearFaults() { control({{"cmd", "clear_faults"}}); }

QStringList Simulator::calls() {
    QStringList names;
    for (const QJsonValue& v : control({{"cmd", "calls"}}).value("calls").toArray())
        names << v.toString();
    return names;
}

void Simulator::resetCalls() { control({{"cmd", "reset_calls"}}); }

void Simulator::silence(bool on) { control({{"cmd", "silence"}, {"on", on}}); }

QList<SimCall> Simulator::callLog(const QString& method) {
    QJsonObject command{{"cmd", "call_log"}};
    // An empty method leaves the filter out, so every call comes back.
    if (!method.isEmpty())
        command.insert("method", method);
    QList<SimCall> calls;
    for (const QJsonValue& v : control(command).value("calls").toArray()) {
        const QJsonObject entry = v.toObject();
        calls.append({entry.value("method").toString(), entry.value("params").toArray()});
    }
    return calls;
}

QJsonObject Simulator::bytes(const QByteArray& data) {
    return {{"$base64", base64(data)}};
}

// Anything that is not an object with a $base64 string yields empty bytes, since each lookup falls
// back to an empty value.
QByteArray Simulator::bytesOf(const QJsonValue& value) {
    return QByteArray::fromBase64(value.toObject().value("$base64").toString().toLatin1());
}

void Simulator::reply(const QString& method, const QJsonValue& value, int times, bool work) {
    // Scripted replies share the fault command with kind reply; work is always sent, so false
    // tells the simulator to skip the method's own work.
    QJsonObject command{{"cmd", "fault"}, {"method", method}, {"kind", "reply"}, {"value", value}, {"work", work}};
    if (times > 0)
        command.insert("times", times);
    control(command);
}

void Simulator::rawReply(const QString& method, const QByteArray& body, int status, int times) {
    // Kind raw carries the whole HTTP body, base64 encoded, with its status.
    QJsonObject command{{"cmd", "fault"},
                        {"method", method},
                        {"kind", "raw"},
                        {"base64", base64(body)},
                        {"status", status}};
    if (times > 0)
        command.insert("times", times);
    control(command);
}

void Simulator::setDevices(const QJsonValue& devices) {
    control({{"cmd", "set_devices"}, {"value", devices}});
}

void Simulator::setTable(const QString& which, const QJsonValue& table, int protocol) {
    control({{"cmd", "set_table"}, {"table", which}, {"value", table}, {"protocol", protocol}});
}

void Simulator::setTableBytes(const QString& which, const QByteArray& pickle) {
    control({{"cmd", "set_table"}, {"table", which}, {"base64", base64(pickle)}});
}

void Simulator::setImage(const QByteArray& image) {
    control({{"cmd", "set_image"}, {"base64", base64(image)}});
}

void Simulator::setImageSize(int size) { control({{"cmd", "set_image"}, {"size", size}}); }

void Simulator::logAppend(const QString& log, const QByteArray& data) {
    control({{"cmd", "log_append"}, {"log", log}, {"base64", base64(data)}});
}

void Simulator::logRestart(const QString& log, const QByteArray& data) {
    control({{"cmd", "log_restart"}, {"log", log}, {"base64", base64(data)}});
}

QByteArray Simulator::logBytes(const QString& log) {
    // The reply's base64 field is decoded; a missing field gives empty bytes.
    return QByteArray::fromBase64(control({{"cmd", "log"}, {"log", log}}).value("base64").toString().toLatin1());
}

void Simulator::setDownload(const QByteArray& archive, const QString& kind) {
    QJsonObject command{{"cmd", "set_download"}, {"base64", base64(archive)}};
    // An empty kind leaves the key out, which the header documents as both archive kinds.
    if (!kind.isEmpty())
        command.insert("kind", kind);
    control(command);
}

// set_download without bytes clears the download.
void Simulator::clearDownload() { control({{"cmd", "set_download"}}); }

QString Simulator::errorOutput() {
    // Whatever is pending is read first, so the text is current while the process still runs.
    stderr_ += process_.readAllStandardError();
    return QString::fromUtf8(stderr_);
}

}  // namespace gantrel::test
