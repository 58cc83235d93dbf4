#pragma once
// A number field with spin-box arrows that keeps its text exactly as typed.
// Its owner reads and checks the text itself: a QSpinBox would rewrite
// "01883", clamp a typed 99 and swallow a letter that the owner must report.
// The arrows, Up/Down, Page Up/Down and the wheel step a whole number within
// the step range; a text that is no whole number does not step.

#include <QAbstractSpinBox>
#include <QString>
#include <limits>
#include <optional>

namespace gantrel {

class NumberField : public QAbstractSpinBox {
    Q_OBJECT
    // Writable, unlike QAbstractSpinBox's, so that a field reads and writes
    // like a line edit.
    Q_PROPERTY(QString text READ text WRITE setText USER true)
public:
    explicit NumberField(QWidget* parent = nullptr);

    // Where stepping stops; typed text is not held to it.
    void setStepRange(int lo, int hi);
    void setText(const QString& text);
    // Wide enough for `chars` digits beside the arrows.
    void setWidthInChars(int chars);

    // A whole number as Python's int() reads a typed field: surrounding white
    // space, an optional sign, ASCII digits. Also nullopt outside int.
    static std::optional<int> wholeNumber(const QString& text);

    void stepBy(int steps) override;

protected:
    QValidator::State validate(QString&, int&) const override { return QValidator::Acceptable; }
    StepEnabled stepEnabled() const override;

private:
    int lo_ = std::numeric_limits<int>::min();
    int hi_ = std::numeric_limits<int>::max();
};

}  // namespace gantrel
