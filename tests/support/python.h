#pragma once
// Runs the system's Python 3, the runtime the device service runs on, for
// cross-checks and for making test data with its standard library.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <string>

#include <gtest/gtest.h>

namespace gantrel::test {

// Runs python3 with `args` (a script and its arguments, or "-c", code and
// its arguments) and `input` on standard input. Returns what it printed;
// fails the test and returns an empty text when Python does not exit
// cleanly.
inline QByteArray runPython(const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    p.start(QStringLiteral(GANTREL_PYTHON), args);
    if (!p.waitForStarted(30000)) {
        ADD_FAILURE() << "python3 did not start";
        return {};
    }
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "python3 " << args.value(0).toStdString() << " failed: "
                      << p.readAllStandardError().toStdString();
        return {};
    }
    return p.readAllStandardOutput();
}

// Runs `python3 -c code args...`.
inline QByteArray runPythonCode(const QString& code, const QStringList& args = {},
                                const QByteArray& input = {}) {
    return runPython(QStringList{QStringLiteral("-c"), code} + args, input);
}

// Fails the test unless CPython reads each file as a dictionary, as the
// device side reads the settings files.
inline void expectReadByCPython(const QStringList& files) {
    runPythonCode(QStringLiteral("import pickle,sys\n"
                                 "for f in sys.argv[1:]:\n"
                                 "    assert isinstance(pickle.load(open(f,'rb')), dict), f\n"),
                  files);
}

}  // namespace gantrel::test
