/*
 * Implements NumberField. Its text lives only in the inner line edit. On each call, stepping and
 * the arrows' enabled state re-read that text through wholeNumber, so they always follow what is
 * typed. The step range only bounds the arrows and keys; it never rewrites typed text.
 */
#include "options/numberfield.h"

#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <algorithm>

#include "options/serviceconfig.h"

namespace gantrel {

NumberField::NumberField(QWidget* parent) : QAbstractSpinBox(parent) {
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setFocusPolicy(Qt::StrongFocus);
    // Any length, as a line edit of ours takes it; the check comes on "Save".
    lineEdit()->setMaxLength(std::numeric_limits<int>::max());
}

void NumberField::setStepRange(int lo, int hi) {
    lo_ = lo;
    // Raising hi to lo keeps lo_ <= hi_, which std::clamp in stepBy requires; setStepRange(10, 5)
    // gives the range 10..10.
    hi_ = std::max(lo, hi);
    update();  // the arrows' enabled look
}

void NumberField::setText(const QString& text) {
    lineEdit()->setText(text);
    update();
}

void NumberField::setWidthInChars(int chars) {
    // Polishing first makes the style and font final before they are measured; sizeFromContents
    // then adds the arrows and frame to the text's width.
    ensurePolished();
    QStyleOptionSpinBox opt;
    initStyleOption(&opt);
    const QSize text(fontMetrics().horizontalAdvance(QString(chars, u'0')) + 4,
                     lineEdit()->sizeHint().height());
    setFixedWidth(style()->sizeFromContents(QStyle::CT_SpinBox, &opt, text, this).width());
}

std::optional<int> NumberField::wholeNumber(const QString& text) {
    const auto n = numberText(text);
    // numberText reads up to 64 bits; only values within int pass, so "3000000000" gives nullopt.
    if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*n);
}

void NumberField::stepBy(int steps) {
    const auto n = wholeNumber(text());
    // A value outside the range steps back into it, never further out.
    if (!n || steps == 0 || (steps > 0 && *n >= hi_) || (steps < 0 && *n <= lo_)) return;
    // The sum is taken in long long, so a large step near the int limits cannot overflow. With a
    // range of 0..65535, text 65530 and 10 steps, 65540 clamps to 65535.
    const long long next = std::clamp<long long>(static_cast<long long>(*n) + steps, lo_, hi_);
    setText(QString::number(next));
}

QAbstractSpinBox::StepEnabled NumberField::stepEnabled() const {
    const auto n = wholeNumber(text());
    // Each direction is judged alone, so text equal to lo_ enables only the up arrow.
    if (isReadOnly() || !n) return StepNone;
    StepEnabled e = StepNone;
    if (*n < hi_) e |= StepUpEnabled;
    if (*n > lo_) e |= StepDownEnabled;
    return e;
}

}  // namespace gantrel
