#include "watch/bigspinbox.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QWheelEvent>
#include <algorithm>

#include "watch/iodecode/iotable.h"

namespace gantrel {

namespace {

// Room to type a few characters more than the longest value of the range.
constexpr qsizetype kTypedSlack = 8;
// The field is as wide as the longest value of its range, at least five and
// at most twenty characters: an eight-byte value fits whole; a longer IO's
// field scrolls and tells its value in the tool tip, so a window of wide IOs
// still fits on the screen.
constexpr qsizetype kMinShownChars = 5;
constexpr qsizetype kMaxShownChars = 20;

}  // namespace

BigSpinBox::BigSpinBox(QWidget* parent) : QAbstractSpinBox(parent) {
    setLocale(QLocale::c());
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    setKeyboardTracking(false);
    setFocusPolicy(Qt::StrongFocus);
    setRange(0, 0);
    setValue(0);
}

void BigSpinBox::setRange(const BigInt& lo, const BigInt& hi) {
    lo_ = lo;
    hi_ = hi;
    const auto longest = static_cast<qsizetype>(std::max(lo.str().size(), hi.str().size()));
    typedLimit_ = longest + kTypedSlack;
    shownChars_ = std::clamp(longest, kMinShownChars, kMaxShownChars);
    updateGeometry();
    update();
}

void BigSpinBox::setValue(const BigInt& value) {
    value_ = value;
    // The line edit's own length cap (32767) is far above the longest value
    // an IO can hold (4096 bytes, 9865 digits), and the validator never
    // takes back a text set here: whatever is shown is shown whole.
    const QString text = QString::fromStdString(value.str());
    shownLength_ = text.size();
    lineEdit()->setText(text);
    // A value longer than the field is also told whole where the field
    // cannot scroll (a disabled one).
    const QString tip = text.size() > shownChars_ ? text : QString();
    if (toolTip() != tip) setToolTip(tip);
    update();
}

void BigSpinBox::setUnavailable(const QString& text) {
    value_ = 0;
    lo_ = hi_ = 0;
    shownLength_ = text.size();
    lineEdit()->setText(text);
    setEnabled(false);
    update();
}

std::optional<BigInt> BigSpinBox::parse(const QString& text) {
    return parseWholeValue(text.trimmed().toStdString());
}

std::optional<BigInt> BigSpinBox::textValue() const { return parse(text()); }

void BigSpinBox::stepBy(int steps) {
    // From what the field shows now, typed or not.
    BigInt v = textValue().value_or(value_) + steps;
    if (v < lo_) v = lo_;
    if (v > hi_) v = hi_;
    setValue(v);
    Q_EMIT stepped(v);
}

QAbstractSpinBox::StepEnabled BigSpinBox::stepEnabled() const {
    if (isReadOnly() || !isEnabled()) return StepNone;
    const BigInt v = textValue().value_or(value_);
    StepEnabled e = StepNone;
    if (v < hi_) e |= StepUpEnabled;
    if (v > lo_) e |= StepDownEnabled;
    return e;
}

QValidator::State BigSpinBox::validate(QString& input, int&) const {
    // Signs and ASCII digits only; whether the number fits is judged later.
    // Only what is typed is bounded: a shown value that is longer than the
    // bound may still be shortened.
    if (input.size() > std::max(typedLimit_, shownLength_)) return QValidator::Invalid;
    for (qsizetype i = 0; i < input.size(); ++i) {
        const QChar c = input[i];
        const bool sign = i == 0 && (c == u'-' || c == u'+');
        if (!sign && (c.unicode() < u'0' || c.unicode() > u'9')) return QValidator::Invalid;
    }
    return parse(input) ? QValidator::Acceptable : QValidator::Intermediate;
}

void BigSpinBox::keyPressEvent(QKeyEvent* event) {
    Q_EMIT keyPressed();
    QAbstractSpinBox::keyPressEvent(event);
}

void BigSpinBox::focusOutEvent(QFocusEvent* event) {
    QAbstractSpinBox::focusOutEvent(event);
    Q_EMIT focusLost(event->reason());
}

void BigSpinBox::wheelEvent(QWheelEvent* event) {
    // The wheel scrolls the column the field sits in; it never changes a value.
    event->ignore();
}

QSize BigSpinBox::sizeHint() const {
    ensurePolished();
    QStyleOptionSpinBox opt;
    initStyleOption(&opt);
    const QFontMetrics fm(font());
    const QSize text(fm.horizontalAdvance(QLatin1Char('0')) * static_cast<int>(shownChars_) + 4,
                     lineEdit()->sizeHint().height());
    return style()->sizeFromContents(QStyle::CT_SpinBox, &opt, text, this);
}

QSize BigSpinBox::minimumSizeHint() const { return sizeHint(); }

}  // namespace gantrel
