// gantrelctl: the desktop program's command-line companion, for shells, CI
// jobs and fleet scripts.

#include <QCoreApplication>

#include "cli/app.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    return gantrel::cli::runCommandLine(args);
}
