#include "app/plcstatus.h"

#include <algorithm>
#include <cmath>

namespace gantrel {

namespace {

double relativeLuminance(const QColor& c) {
    const auto channel = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableTextOn(const QColor& background) {
    const QColor black(Qt::black), white(Qt::white);
    return contrastRatio(background, white) > contrastRatio(background, black) ? white : black;
}

QString notAnsweringText(const QTime& since) {
    return QStringLiteral("NOT ANSWERING SINCE %1").arg(since.toString(QStringLiteral("HH:mm:ss")));
}

}  // namespace gantrel
