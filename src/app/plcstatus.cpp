#include "app/plcstatus.h"

#include <algorithm>
#include <cmath>

namespace gantrel {

PlcStatus plcStatus(std::int64_t exitcode) {
    const QString colour = exitcode == -1 ? QStringLiteral("green") : QStringLiteral("red");
    switch (exitcode) {
    case -1: return {QStringLiteral("RUNNING"), colour};
    case -2: return {QStringLiteral("FILE NOT FOUND"), colour};
    case -3: return {QStringLiteral("NOT RUNNING (NO STATUS)"), colour};
    case -9: return {QStringLiteral("PROGRAM KILLED"), colour};
    case -15: return {QStringLiteral("PROGRAM TERMED"), colour};
    case 0: return {QStringLiteral("NOT RUNNING"), colour};
    default: return {QString::number(exitcode), colour};
    }
}

}  // namespace gantrel

namespace gantrel {

QColor readableTextOn(const QColor& background) {
    const QColor black(Qt::black), white(Qt::white);
    return contrastRatio(background, white) > contrastRatio(background, black) ? white : black;
}

QString notAnsweringText(const QTime& since) {
    return QStringLiteral("NOT ANSWERING SINCE %1").arg(since.toString(QStringLiteral("HH:mm:ss")));
}

}  // namespace gantrel
