#include "app/plcstatus.h"

namespace gantrel {

QString notAnsweringText(const QTime& since) {
    return QStringLiteral("NOT ANSWERING SINCE %1").arg(since.toString(QStringLiteral("HH:mm:ss")));
}

}  // namespace gantrel
