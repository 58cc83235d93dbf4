#pragma once
// A temporary home folder for one test: settings go there, never into the
// real home of whoever runs the tests.

#include <QTemporaryDir>

namespace gantrel::test {

class TempHome {
public:
    TempHome();
    ~TempHome();
    QString path() const { return dir_.path(); }
    QString file(const QString& relative) const { return dir_.filePath(relative); }

private:
    QTemporaryDir dir_;
    QString previous_;
};

}  // namespace gantrel::test
