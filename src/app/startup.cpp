#include "app/startup.h"

#include <QIcon>
#include <QLibraryInfo>
#include <cstdio>

#include "settings/mytools.h"

namespace gantrel {

bool settleHomedir() {
    QString error;
    if (initHomedir(&error)) {
        removeSaveLeftovers();
        return true;
    }
    std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
    return false;
}

void configureApplication(QApplication& app, QTranslator& qtCatalog) {
    setResourceRoot(QCoreApplication::applicationDirPath());
    installTranslation(gettrans());
    // Qt's own catalog, so stock buttons (Yes, No, Cancel) and the file
    // choosers speak the same language as the rest.
    const QString lang = languageFromLocaleName(userLocaleName());
    if (qtCatalog.load(QStringLiteral("qtbase_") + lang,
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtCatalog);
    // The default icon of every window the program opens.
    app.setWindowIcon(QIcon(addroot(QStringLiteral("gantrel.png"))));
}

}  // namespace gantrel
