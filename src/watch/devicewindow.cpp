#include "watch/devicewindow.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "settings/translation.h"
#include "ui/plaintext.h"
#include "watch/iocolumn.h"

namespace gantrel {

DeviceWindow::DeviceWindow(QWidget* panel, std::int64_t position, const QString& name,
                           std::vector<IoSlot>& inputs, std::vector<IoSlot>& outputs)
    : QWidget(panel, Qt::Window), name_(name), inputs_(inputs), outputs_(outputs) {
    setObjectName(QStringLiteral("win_device_%1").arg(position));
    setPlainWindowTitle(this, QStringLiteral("%1 | %2").arg(position).arg(name));
}

void DeviceWindow::build() {
    if (built_) return;
    built_ = true;
    auto* outer = new QVBoxLayout(this);
    auto* group = new QGroupBox(this);
    group->setObjectName(QStringLiteral("grp_device"));
    // A group title reads '&' as a shortcut marker; the name is shown as sent.
    group->setTitle(escapeMnemonic(name_));
    outer->addWidget(group);
    auto* columns = new QHBoxLayout(group);
    // Each column under its heading, which also names it to screen readers.
    auto column = [&](std::vector<IoSlot>& ios, const char* heading, const QString& code) {
        auto* box = new QVBoxLayout;
        auto* label = new QLabel(T(heading), group);
        label->setObjectName(QStringLiteral("lbl_") + code.mid(4));
        auto* c = new IoColumn(group, ios, code);
        c->setAccessibleName(T(heading));
        box->addWidget(label);
        box->addWidget(c);
        box->addStretch(1);
        columns->addLayout(box);
        return c;
    };
    auto* in = column(inputs_, N_("Inputs"), QStringLiteral("col_inputs"));
    auto* out = column(outputs_, N_("Outputs"), QStringLiteral("col_outputs"));
    wire(in);
    wire(out);
    // Fixed width; the height is the user's.
    adjustSize();
    setFixedWidth(sizeHint().width());
    setMinimumHeight(0);
}

void DeviceWindow::wire(IoColumn* column) {
    connect(column, &IoColumn::bitToggled, this, &DeviceWindow::bitToggled);
    connect(column, &IoColumn::stepped, this, &DeviceWindow::stepped);
    connect(column, &IoColumn::keyPressed, this, &DeviceWindow::keyPressed);
    connect(column, &IoColumn::focusLost, this, &DeviceWindow::focusLost);
}

void DeviceWindow::showEvent(QShowEvent* event) {
    build();
    QWidget::showEvent(event);
}

void DeviceWindow::closeEvent(QCloseEvent* event) {
    // The window belongs to the panel: closing only hides it, and the panel
    // first ends an edit in it, which may show a box that outlives this window.
    event->ignore();
    Q_EMIT closeRequested();
}

}  // namespace gantrel
