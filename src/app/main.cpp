// Gantrel's entry: settle the home folder, the language and the icon, then
// show the main window. Beyond --help and --version (and the toolkit's own
// options) the program takes no command-line arguments.
#include <QApplication>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/gantrel.h"
#include "app/startup.h"

namespace {

const char* const kUsage =
    "Usage: gantrel [--help] [--version]\n"
    "\n"
    "Looks after the PLC loader service of Varko controllers: connect, watch and\n"
    "start/stop the PLC program, read its logs, watch and set IOs, move the PLC\n"
    "program and the hardware configuration, edit the service's options.\n"
    "\n"
    "Settings live in .varkopyplc in the home folder ($HOME; %APPDATA% on Windows).\n"
    "See gantrel(1) for more.\n";

bool given(int argc, char** argv, const char* option) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], option) == 0) return true;
    return false;
}

// Without a display the toolkit would abort with a message of its own.
bool displayMissing() {
#if defined(Q_OS_LINUX)
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform) return false;
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return !(x && *x) && !(wayland && *wayland);
#else
    return false;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (given(argc, argv, "--help") || given(argc, argv, "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (given(argc, argv, "--version")) {
        std::printf("gantrel %s\n", gantrel::Gantrel::kVersion);
        return 0;
    }
    if (displayMissing()) {
        std::fputs("gantrel: no display to show a window on (DISPLAY and WAYLAND_DISPLAY are not set)\n",
                   stderr);
        return 1;
    }
    if (!gantrel::settleHomedir()) return 1;

    QApplication app(argc, argv);
    QTranslator qtCatalog;
    gantrel::configureApplication(app, qtCatalog);

    int rc = 0;
    {
        gantrel::Gantrel window;
        window.show();
        rc = app.exec();
    }
    // Connections being left finish their last, cancelled call first.
    gantrel::DeviceLink::joinEnded();
    return rc;
}
