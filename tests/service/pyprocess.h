#pragma once
// A Python helper process for the client tests: a small HTTP server from
// tests/service/httpserver.py, or a one-off script. Its first output line is
// the port it listens on; later lines report what it saw.

#include <QProcess>
#include <QStringList>
#include <string>
#include <vector>

namespace gantrel::test {

class PyProcess {
public:
    // Starts `python3 script args...`; for a server, waits for its port line.
    PyProcess(const QString& script, const QStringList& args, bool server = true);
    ~PyProcess();
    PyProcess(const PyProcess&) = delete;
    PyProcess& operator=(const PyProcess&) = delete;

    int port() const { return port_; }
    // Output lines seen so far (the port line excluded), reading what is there.
    std::vector<std::string> lines();
    // Waits (generous bound) until `count` lines starting with `prefix` arrived.
    bool waitFor(const std::string& prefix, int count, int msec = 20000);
    int countOf(const std::string& prefix);
    // For a script: waits for its end and returns its whole standard output.
    std::string finish(int msec = 60000);

private:
    void drain();
    QProcess proc_;
    std::string pending_;
    std::vector<std::string> lines_;
    int port_ = 0;
};

// Path of a helper script in this folder.
QString helperScript(const char* name);
// A TCP port on loopback that nothing listens on (bound, then released).
int closedPort();

}  // namespace gantrel::test
