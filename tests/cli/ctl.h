#pragma once
// Runs gantrelctl as a whole process, as a shell or CI job does, with its
// own temporary home folder.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "settings/mytools.h"
#include "support/simulator.h"

namespace gantrel::test {

struct CtlRun {
    int code = -1;
    QByteArray out;
    QByteArray err;

    QStringList outLines() const { return QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts); }
    QStringList errLines() const { return QString::fromUtf8(err).split('\n', Qt::SkipEmptyParts); }
    // Each output line as a JSON object; a line that is not one fails the test.
    QList<QJsonObject> objects() const {
        QList<QJsonObject> list;
        for (const QString& line : outLines()) {
            QJsonParseError e;
            const QJsonDocument d = QJsonDocument::fromJson(line.toUtf8(), &e);
            EXPECT_TRUE(d.isObject()) << line.toStdString();
            list << d.object();
        }
        return list;
    }
    std::string describe() const {
        return "exit " + std::to_string(code) + "\nstdout:\n" + out.toStdString() + "\nstderr:\n" +
               err.toStdString();
    }
};

// A home folder of its own, with saved connections when asked for.
class CtlHome {
public:
    CtlHome() = default;
    QString path() const { return dir_.path(); }
    // Writes connections.dat with `table`, as the connections dialog does.
    void save(const ConnectionTable& table) {
        const QString previous = homedir();
        setHomedir(dir_.path());
        const bool ok = saveConnections(table);
        setHomedir(previous);
        EXPECT_TRUE(ok);
    }

private:
    QTemporaryDir dir_;
};

// Starts gantrelctl with `args` in `p`, its home folder `home`.
inline void startCtl(QProcess& p, const CtlHome& home, const QStringList& args,
                     const QString& workdir = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    p.setProcessEnvironment(env);
    if (!workdir.isEmpty()) p.setWorkingDirectory(workdir);
    p.start(QStringLiteral(GANTRELCTL), args);
}

inline CtlRun runCtl(const QStringList& args, const CtlHome* home = nullptr, const QString& workdir = {},
                     int waitMs = 120000) {
    static CtlHome fallback;
    QProcess p;
    startCtl(p, home ? *home : fallback, args, workdir);
    CtlRun r;
    if (!p.waitForStarted(30000)) {
        ADD_FAILURE() << "gantrelctl did not start";
        return r;
    }
    p.closeWriteChannel();
    if (!p.waitForFinished(waitMs)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "gantrelctl did not end";
    }
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

// "127.0.0.1:<port>" of a simulator.
inline QString hostPort(const Simulator& sim) { return QStringLiteral("127.0.0.1:%1").arg(sim.port()); }

// A port on which nothing listens: one the system just gave and took back.
int closedPort();

// One simulator and a work folder: gantrelctl runs on that controller with
// the work folder as its current folder.
class CtlSimTest : public ::testing::Test {
protected:
    Simulator sim{{"--log-interval", "0"}};
    QTemporaryDir work;
    QString at(const QString& name) const { return work.filePath(name); }
    CtlRun ctl(const QStringList& args) {
        return runCtl(QStringList{"-c", hostPort(sim)} + args, nullptr, work.path());
    }
};

}  // namespace gantrel::test
