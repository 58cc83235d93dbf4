#pragma once
// Colours that stay readable: contrast as the accessibility guidelines
// measure it, and controls that show a value without taking edits.

#include <QColor>

class QWidget;

namespace gantrel {

// The contrast ratio of two colours, 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);

// A disabled control that shows a value the operator must read (an input,
// an output nobody can set) keeps the full text colour; its background turns
// to the window's, which is what marks it as not editable. The style's usual
// greyed text reaches barely 2:1 on some themes.
void keepReadableWhenDisabled(QWidget* control);

}  // namespace gantrel
