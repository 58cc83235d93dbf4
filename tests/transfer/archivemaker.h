#pragma once
// Test archives made by CPython's tarfile and zipfile (archives.py).

#include <QStringList>

#include "support/python.h"

namespace gantrel::test {

// archives.py KIND OUTPUT [ARGS...]; fails the test when it fails.
inline void makeArchive(const QStringList& args) {
    runPython(QStringList{QStringLiteral(GANTREL_SOURCE_DIR "/tests/transfer/archives.py")} + args);
}

}  // namespace gantrel::test
