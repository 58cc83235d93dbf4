#pragma once
// One column of a device window: a scrollable list of IO rows, 190 pixels
// wide (wider where a value field needs it) and 21 pixels per row, never more than 600 pixels high. The wheel
// scrolls it one row per notch; the small steps of touchpads and smooth
// wheels add up to notches.

#include <QScrollArea>
#include <vector>

#include "watch/ioslot.h"

namespace gantrel {

class IoColumn : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kWidth = 190;
    static constexpr int kRowHeight = 21;
    static constexpr int kMaxHeight = 600;
    // The most of a column's width that names take beside a wide field.
    static constexpr int kNameRoom = 120;

    IoColumn(QWidget* parent, std::vector<IoSlot>& ios, const QString& objectName);

    static int heightFor(std::size_t rows);

Q_SIGNALS:
    // An output's check box changed, by the operator (click, key or an
    // assistive tool's toggle), never by a refresh.
    void bitToggled(IoSlot* slot);
    void stepped(IoSlot* slot, const BigInt& value);
    void keyPressed(IoSlot* slot);
    void focusLost(IoSlot* slot, Qt::FocusReason reason);

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    QWidget* makeControl(IoSlot& slot, QWidget* row);

    int wheelRest_ = 0;  // eighths of a degree not yet scrolled
};

}  // namespace gantrel
