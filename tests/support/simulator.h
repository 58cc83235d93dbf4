#pragma once
// Starts the device simulator (sim/sorbelsim.py) on free loopback ports for
// one test and drives it through its control channel. Blocking calls only;
// no event loop is needed.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTcpSocket>
#include <string>

namespace gantrel::test {

// One call as the simulator received it: the method and its arguments in
// the simulator's typed JSON (byte strings as {"$base64": …}, see sim/README.md).
struct SimCall {
    QString method;
    QJsonArray params;
};

class Simulator {
public:
    // Extra command-line arguments, e.g. {"--version", "0.5.9"}. Throws
    // std::runtime_error with the simulator's standard error when it does
    // not come up.
    explicit Simulator(QStringList extraArgs = {});
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    int port() const { return port_; }
    int controlPort() const { return controlPort_; }
    // "http://127.0.0.1:<port>"
    std::string url() const;

    // One command of the control channel; returns the reply. Throws
    // std::runtime_error when the channel fails or the reply says ok=false.
    QJsonObject control(const QJsonObject& command);

    QJsonObject state() { return control({{"cmd", "state"}}); }
    void set(const QString& key, const QJsonValue& value);
    // kind: "fault" (code, text), "hang" or "wrongtype"; for the next `times`
    // calls, or until clearFaults() when 0.
    void fault(const QString& method, const QString& kind, int code = 1, const QString& text = {},
               int times = 0);
    void clearFaults();
    // Method names called so far, in order (multicall entries included).
    QStringList calls();
    void resetCalls();
    // Every call with its arguments, in order; only `method`'s when given.
    QList<SimCall> callLog(const QString& method = {});
    // While on, requests are taken and never answered.
    void silence(bool on);

    // Typed JSON for values JSON has no word for.
    static QJsonObject i8(qint64 value) { return {{"$i8", value}}; }
    static QJsonObject bytes(const QByteArray& data);
    // The bytes of a {"$base64": …} value (empty for anything else).
    static QByteArray bytesOf(const QJsonValue& value);

    // From now on (the next `times` calls, 0: until clearFaults) `method`
    // answers `value` (typed JSON), skipping its work unless `work`.
    void reply(const QString& method, const QJsonValue& value, int times = 0, bool work = false);
    // ... or answers with this whole HTTP body and status.
    void rawReply(const QString& method, const QByteArray& body, int status = 200, int times = 0);

    // Devices, IO tables ("inputs"/"outputs") and the process image served
    // from now on. A table is JSON with keys written as whole numbers for
    // the positions, pickled by CPython with `protocol`; the bytes variant
    // serves any pickle unchecked. Null devices/table: the demo ones again.
    void setDevices(const QJsonValue& devices);
    void setTable(const QString& which, const QJsonValue& table, int protocol = 4);
    void setTableBytes(const QString& which, const QByteArray& pickle);
    void setImage(const QByteArray& image);
    void setImageSize(int size);

    // Raw log bytes ("plc" or "app"): half characters and invalid UTF-8 too.
    void logAppend(const QString& log, const QByteArray& data);
    void logRestart(const QString& log, const QByteArray& data = {});
    QByteArray logBytes(const QString& log);

    // plcdownload of `kind` ("tar", "zip", empty: both) answers `archive`.
    void setDownload(const QByteArray& archive, const QString& kind = {});
    void clearDownload();

    // Everything the simulator wrote to standard error so far.
    QString errorOutput();

private:
    void stop();

    QProcess process_;
    QTcpSocket socket_;
    QByteArray stderr_;
    int port_ = 0;
    int controlPort_ = 0;
};

}  // namespace gantrel::test
