// Gantrel's entry: settle the home folder, the language and the icon, then
// show the main window. The program takes no command-line arguments.
#include <QApplication>
#include <QTranslator>
#include <cstdio>

#include "app/gantrel.h"
#include "app/mytools.h"
#include "app/startup.h"

int main(int argc, char** argv) {
    QString error;
    if (!gantrel::initHomedir(&error)) {
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        return 1;
    }

    QApplication app(argc, argv);
    QTranslator qtCatalog;
    gantrel::configureApplication(app, qtCatalog);

    gantrel::Gantrel window;
    window.show();
    return app.exec();
}
