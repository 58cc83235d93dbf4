#pragma once
// Test archives made by CPython's tarfile and zipfile (archives.py).

#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

namespace gantrel::test {

// archives.py KIND OUTPUT [ARGS...]; fails the test when it fails.
inline void makeArchive(const QStringList& args) {
    QProcess py;
    py.start(GANTREL_PYTHON,
             QStringList{QStringLiteral(GANTREL_SOURCE_DIR "/tests/transfer/archives.py")} + args);
    ASSERT_TRUE(py.waitForFinished(60000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
}

}  // namespace gantrel::test
