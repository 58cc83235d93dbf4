// Gantrel's entry: settle the home folder, the language and the icon, then
// show the main window. The program takes no command-line arguments.
#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstdio>

#include "app/gantrel.h"
#include "app/mytools.h"

int main(int argc, char** argv) {
    QString error;
    if (!gantrel::initHomedir(&error)) {
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        return 1;
    }

    QApplication app(argc, argv);
    gantrel::setResourceRoot(QCoreApplication::applicationDirPath());

    gantrel::installTranslation(gantrel::gettrans());
    // Qt's own catalog, so stock buttons (Yes, No, Cancel) and the file
    // choosers speak the same language as the rest.
    QTranslator qtCatalog;
    const QString lang = gantrel::languageFromLocaleName(gantrel::userLocaleName());
    if (qtCatalog.load(QStringLiteral("qtbase_") + lang,
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtCatalog);

    app.setWindowIcon(QIcon(gantrel::addroot(QStringLiteral("gantrel.png"))));

    gantrel::Gantrel window;
    window.show();
    return app.exec();
}
