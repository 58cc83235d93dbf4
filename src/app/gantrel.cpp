#include "app/gantrel.h"

namespace gantrel {

Gantrel::Gantrel(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Varko Python PLC Loader"));
}

}  // namespace gantrel
