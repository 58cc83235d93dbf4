/*
 * Picks black or white status text by contrast ratio, and builds the not-answering text from a
 * 24-hour time.
 */
#include "app/plcstatus.h"

#include "ui/colours.h"

namespace gantrel {

QColor readableTextOn(const QColor& background) {
    const QColor black(Qt::black), white(Qt::white);
    // A tie keeps black.
    return contrastRatio(background, white) > contrastRatio(background, black) ? white : black;
}

QString notAnsweringText(const QTime& since) {
    return QStringLiteral("NOT ANSWERING SINCE %1").arg(since.toString(QStringLiteral("HH:mm:ss")));
}

}  // namespace gantrel
