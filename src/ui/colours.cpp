/*
 * Computes contrast from the sRGB relative luminance of two colours, and copies a control's active
 * text colours into its disabled palette.
 */
#include "ui/colours.h"

#include <QPalette>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace gantrel {

namespace {

double relativeLuminance(const QColor& c) {
    const auto channel = [](double v) {
        // Linearises one 0 to 1 channel: values up to 0.04045 scale linearly, higher ones follow
        // the power curve. For example, 0.5 gives (0.555/1.055)^2.4 ≈ 0.214.
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // The added 0.05 keeps black on black finite. White on black gives (1 + 0.05) / (0 + 0.05) =
    // 21, and equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

void keepReadableWhenDisabled(QWidget* control) {
    QPalette p = control->palette();
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, p.color(QPalette::Active, role));
    // Base is the field background. Giving it the window colour is what marks the control as not
    // editable while its text keeps full colour.
    p.setColor(QPalette::Disabled, QPalette::Base, p.color(QPalette::Active, QPalette::Window));
    control->setPalette(p);
}

}  // namespace gantrel
