#include "watch/iocolumn.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

#include "settings/translation.h"
#include "ui/colours.h"
#include "ui/mnemonics.h"
#include "watch/bigspinbox.h"
#include "settings/textfill.h"

namespace gantrel {

IoColumn::IoColumn(QWidget* parent, std::vector<IoSlot>& ios, const QString& objectName)
    : QScrollArea(parent) {
    setObjectName(objectName);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    verticalScrollBar()->setSingleStep(kRowHeight);

    auto* content = new QWidget;
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    constexpr int kMargin = 2, kSpacing = 4;
    std::vector<QWidget*> rowWidgets;
    int controlWidth = 0, nameWidth = 0;
    for (IoSlot& slot : ios) {
        auto* row = new QWidget(content);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(kMargin, 0, kMargin, 0);
        line->setSpacing(kSpacing);
        QWidget* control = makeControl(slot, row);
        auto* name = new QLabel(QString::fromStdString(slot.entry.name), row);
        name->setTextFormat(Qt::PlainText);
        line->addWidget(control);
        line->addWidget(name, 1, Qt::AlignLeft | Qt::AlignVCenter);
        rows->addWidget(row);
        rowWidgets.push_back(row);
        slot.control = control;
        controlWidth = std::max(controlWidth, control->sizeHint().width());
        nameWidth = std::max(nameWidth, name->sizeHint().width());
    }
    // 190 pixels unless a value field needs more: then the names keep room
    // for what they say, up to a bound, so a long name cannot widen the window
    // off the screen.
    const int width =
        std::max(kWidth, 2 * kMargin + kSpacing + controlWidth + std::min(nameWidth, kNameRoom));
    for (QWidget* row : rowWidgets) row->setFixedSize(width, kRowHeight);
    // The controls of a column share one width, so the names line up.
    for (IoSlot& slot : ios)
        if (slot.control) slot.control->setFixedWidth(controlWidth);
    content->setFixedSize(width, kRowHeight * static_cast<int>(ios.size()));
    setWidget(content);
    setFixedSize(width + verticalScrollBar()->sizeHint().width(), heightFor(ios.size()));
}

int IoColumn::heightFor(std::size_t rows) {
    const std::size_t full = kMaxHeight / kRowHeight + 1;  // rows that no longer fit
    return rows >= full ? kMaxHeight : static_cast<int>(rows) * kRowHeight;
}

QWidget* IoColumn::makeControl(IoSlot& slot, QWidget* row) {
    const QString name = QString::fromStdString(slot.entry.name);
    IoSlot* s = &slot;
    if (!slot.entry.decodable()) {
        // Too long to decode: a field that says so, of either kind of IO.
        auto* none = new BigSpinBox(row);
        none->setObjectName(QStringLiteral("txt_io"));
        none->setAccessibleName(name);
        none->setUnavailable(T("n/a"));
        keepReadableWhenDisabled(none);
        const QString why = fillText(T("This IO is longer than {0} bytes and cannot be shown."),
                                     {QString::number(kMaxIoBytes)});
        none->setToolTip(why);
        none->setAccessibleDescription(why);
        return none;
    }
    if (slot.entry.isBit()) {
        auto* box = new QCheckBox(row);
        box->setObjectName(QStringLiteral("ckb_io"));
        box->setAccessibleName(name);
        // One per IO: more of them than letters; Tab reaches them.
        keepWithoutMnemonic(box);
        box->setChecked(slot.holder.bit);
        box->setEnabled(slot.output);
        if (!slot.output) keepReadableWhenDisabled(box);
        // A refresh sets the box with its signals blocked, so every change
        // that arrives here is the operator's.
        connect(box, &QCheckBox::toggled, this, [this, s] { Q_EMIT bitToggled(s); });
        return box;
    }
    auto* spin = new BigSpinBox(row);
    spin->setObjectName(QStringLiteral("txt_io"));
    spin->setAccessibleName(name);
    spin->setRange(slot.lo, slot.hi);
    spin->setValue(slot.holder.number);
    spin->setEnabled(slot.output && slot.hi != 0);
    if (!spin->isEnabled()) keepReadableWhenDisabled(spin);
    connect(spin, &BigSpinBox::stepped, this, [this, s](const BigInt& v) { Q_EMIT stepped(s, v); });
    connect(spin, &BigSpinBox::keyPressed, this, [this, s] { Q_EMIT keyPressed(s); });
    connect(spin, &BigSpinBox::focusLost, this,
            [this, s](Qt::FocusReason r) { Q_EMIT focusLost(s, r); });
    return spin;
}

void IoColumn::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    if (delta == 0) {
        event->ignore();
        return;
    }
    // A turn the other way starts afresh: what was left of the old
    // direction must not swallow the new one.
    if ((delta > 0) != (wheelRest_ > 0)) wheelRest_ = 0;
    wheelRest_ += delta;
    const int notches = wheelRest_ / 120;
    wheelRest_ -= notches * 120;
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->value() - notches * bar->singleStep());
    event->accept();
}

}  // namespace gantrel
