// Gantrel's entry: settle the home folder, the language and the icon, then
// show the main window. The program takes no command-line arguments.
#include <QApplication>
#include <QTranslator>

#include "app/gantrel.h"
#include "app/startup.h"

int main(int argc, char** argv) {
    if (!gantrel::settleHomedir()) return 1;

    QApplication app(argc, argv);
    QTranslator qtCatalog;
    gantrel::configureApplication(app, qtCatalog);

    gantrel::Gantrel window;
    window.show();
    return app.exec();
}
