/*
 * Fills each factory slot of WindowKinds with a lambda that builds the program's real window. Each
 * lambda hands over the parent and the client pointer, and, where the slot takes them, the access
 * mode, the connection name or the version text.
 */
#include "app/windowkinds.h"

#include "app/varkoplclist.h"
#include "info/varkoinfo.h"
#include "logs/varkologfile.h"
#include "options/varkolegacy.h"
#include "options/varkooption.h"
#include "transfer/varkodevelop.h"
#include "transfer/varkoprogram.h"
#include "watch/varkocheckclient.h"

namespace gantrel {

// Every window of the program registers here; tests build their own kinds
// with doubles instead.
WindowKinds defaultWindowKinds() {
    WindowKinds k;
    // Takes only the parent, because the connections dialog reads and saves the connection table
    // itself.
    k.connections = [](QWidget* parent) -> QDialog* { return new VarkoPlcList(parent); };
    k.info = [](QWidget* parent, DeviceServicePtr cli, const QString& version) -> QDialog* {
        return new VarkoInfo(parent, std::move(cli), version);
    };
    k.developer = [](QWidget* parent, DeviceServicePtr cli, int xmlmode,
                     const QString& name) -> DeveloperPanel* {
        return new VarkoDevelop(parent, std::move(cli), xmlmode, name);
    };
    k.logs = [](QWidget* parent, DeviceServicePtr cli) -> LogWindow* {
        return new VarkoLogfile(parent, std::move(cli));
    };
    k.program = [](QWidget* parent, DeviceServicePtr cli, int xmlmode,
                   const QString& name) -> QDialog* {
        return new VarkoProgram(parent, std::move(cli), xmlmode, name);
    };
    k.watch = [](QWidget* parent, DeviceServicePtr cli, int xmlmode) -> WatchPanel* {
        return new VarkoCheckClient(parent, std::move(cli), xmlmode);
    };
    k.options = [](QWidget* parent, DeviceServicePtr cli) -> OptionsDialog* {
        return new VarkoOption(parent, std::move(cli));
    };
    k.legacyOptions = [](QWidget* parent, DeviceServicePtr cli) -> OptionsDialog* {
        // This is the separate class legacy::VarkoOption, not the VarkoOption above, and both are
        // returned through the OptionsDialog pointer.
        return new legacy::VarkoOption(parent, std::move(cli));
    };
    // Every slot is set, so a caller can invoke any of them without first checking for an empty
    // std::function.
    return k;
}

}  // namespace gantrel
