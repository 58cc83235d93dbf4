#pragma once
// A spin box for integers of any size (an IO may be 22 bytes wide, or signed).
// It shows whatever value it is given, also one outside its range, and never
// clamps what the operator types: checking the text is the owner's business
// when the field loses the focus. Digits are ASCII whatever the locale.
//
// It holds no value of its own beyond what it displays: the owner keeps the
// value and sets it here.

#include <QAbstractSpinBox>
#include <optional>

#include "storage/pyvalue.h"

namespace gantrel {

class BigSpinBox : public QAbstractSpinBox {
    Q_OBJECT
public:
    explicit BigSpinBox(QWidget* parent = nullptr);

    // Also bounds what can be typed: a few characters more than the longest
    // value of the range, so a value one digit too long is still seen whole.
    void setRange(const BigInt& lo, const BigInt& hi);
    const BigInt& minimum() const { return lo_; }
    const BigInt& maximum() const { return hi_; }

    // Shows `value` as it is, however long (no clamping, no cutting).
    void setValue(const BigInt& value);
    // Shows `text` instead of a value, for an IO that has none; disabled.
    void setUnavailable(const QString& text);
    const BigInt& value() const { return value_; }

    // The text read as a whole decimal number, or nothing.
    std::optional<BigInt> textValue() const;
    static std::optional<BigInt> parse(const QString& text);

    void stepBy(int steps) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // An arrow button or arrow key moved the value to `value` (within range).
    void stepped(const BigInt& value);
    // A key was pressed in the field, before the field handles it.
    void keyPressed();
    // The field lost the keyboard focus.
    void focusLost(Qt::FocusReason reason);

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    BigInt lo_ = 0, hi_ = 0, value_ = 0;
    // Typed text may not grow past the longer of these.
    qsizetype typedLimit_ = 0;
    qsizetype shownLength_ = 0;
    // Characters the field is wide enough for.
    qsizetype shownChars_ = 5;
};

}  // namespace gantrel
