#pragma once
// Starts the device simulator (sim/sorbelsim.py) on free loopback ports for
// one test and drives it through its control channel. Blocking calls only;
// no event loop is needed.

#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QStringList>
#include <QTcpSocket>
#include <string>

namespace gantrel::test {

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
    // kind: "fault" (code, text), "hang" or "wrongtype"; until clearFaults().
    void fault(const QString& method, const QString& kind, int code = 1, const QString& text = {});
    void clearFaults();
    // Method names called so far, in order (multicall entries included).
    QStringList calls();
    void resetCalls();
    // While on, requests are taken and never answered.
    void silence(bool on);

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
