/*
 * Runs a Python helper script as a child process with QProcess and reads its standard output line
 * by line. In server mode the constructor waits for the first line, takes it as the port, and
 * removes it from the lines. drain() moves the buffered output into complete lines and keeps any
 * unfinished tail. Every reader calls drain() first. Standard error is passed through to the
 * test's own.
 */
#include "pyprocess.h"

#include <QDeadlineTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace gantrel::test {

// The source directory is a compile-time macro, so the path does not depend on the working
// directory.
QString helperScript(const char* name) {
    return QString(GANTREL_SOURCE_DIR) + "/tests/service/" + name;
}

int closedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address has port 0, so bind lets the system pick a free port, which getsockname
    // then reports.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("cannot bind a loopback socket");
    ::close(fd);
    // The socket is closed, so nothing listens on the port. ntohs turns it back into host order.
    return ntohs(addr.sin_port);
}

PyProcess::PyProcess(const QString& script, const QStringList& args, bool server) {
    proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proc_.start(GANTREL_PYTHON, QStringList{script} + args);
    if (!proc_.waitForStarted(20000)) throw std::runtime_error("python did not start");
    if (!server) return;
    // A server gets up to 180 s to print its port, polled every 200 ms.
    QDeadlineTimer deadline(180000);
    while (lines_.empty() && !deadline.hasExpired()) {
        proc_.waitForReadyRead(200);
        drain();
    }
    if (lines_.empty()) throw std::runtime_error("helper server printed no port");
    // std::stoi throws if the first line is not a number.
    port_ = std::stoi(lines_.front());
    lines_.erase(lines_.begin());
}

PyProcess::~PyProcess() {
    if (proc_.state() != QProcess::NotRunning) {
        proc_.kill();
        proc_.waitForFinished(10000);
    }
}

void PyProcess::drain() {
    pending_ += proc_.readAllStandardOutput().toStdString();
    // A trailing piece with no newline stays in pending_ until more output completes it.
    for (auto nl = pending_.find('\n'); nl != std::string::npos; nl = pending_.find('\n')) {
        lines_.push_back(pending_.substr(0, nl));
        pending_.erase(0, nl + 1);
    }
}

std::vector<std::string> PyProcess::lines() {
    drain();
    return lines_;
}

int PyProcess::countOf(const std::string& prefix) {
    drain();
    int n = 0;
    for (const auto& l : lines_)
        if (l.starts_with(prefix)) ++n;
    return n;
}

bool PyProcess::waitFor(const std::string& prefix, int count, int msec) {
    QDeadlineTimer deadline(msec);
    while (countOf(prefix) < count) {
        if (deadline.hasExpired()) return false;
        proc_.waitForReadyRead(100);
    }
    return true;
}

std::string PyProcess::finish(int msec) {
    // Closing standard input gives the script end-of-file. Output after the last newline is
    // appended unterminated.
    proc_.closeWriteChannel();
    proc_.waitForFinished(msec);
    drain();
    std::string out;
    for (const auto& l : lines_) out += l + "\n";
    return out + pending_;
}

}  // namespace gantrel::test
