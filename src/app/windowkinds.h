#pragma once
// The windows the main window opens, as the main window sees them. Each kind
// is a factory slot; a window registers itself in defaultWindowKinds()
// (windowkinds.cpp) and tests register doubles.

#include <QDialog>
#include <QString>
#include <QWidget>
#include <functional>

#include "service/deviceservice.h"
#include "ui/windowroles.h"

namespace gantrel {

struct WindowKinds {
    // Connections dialog: modal; afterwards the table is read again.
    std::function<QDialog*(QWidget* parent)> connections;
    // Info window: modal; `cli` is null when not connected.
    std::function<QDialog*(QWidget* parent, DeviceServicePtr cli, const QString& version)> info;
    // Log window: a free-standing window; the main window makes it a
    // top-level window that is destroyed when it is closed.
    std::function<LogWindow*(QWidget* parent, DeviceServicePtr cli)> logs;
    // Options dialog for services from 0.6 on, and the legacy one before.
    std::function<OptionsDialog*(QWidget* parent, DeviceServicePtr cli)> options;
    std::function<OptionsDialog*(QWidget* parent, DeviceServicePtr cli)> legacyOptions;
    // Program dialog: modal.
    std::function<QDialog*(QWidget* parent, DeviceServicePtr cli, int xmlmode,
                           const QString& name)>
        program;
    std::function<DeveloperPanel*(QWidget* parent, DeviceServicePtr cli, int xmlmode,
                                  const QString& name)>
        developer;
    // Building the watch panel calls the service and may throw.
    std::function<WatchPanel*(QWidget* parent, DeviceServicePtr cli, int xmlmode)> watch;
};

// The windows this build has.
WindowKinds defaultWindowKinds();

}  // namespace gantrel
