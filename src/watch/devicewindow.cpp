#include "watch/devicewindow.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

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
    auto* in = new IoColumn(group, inputs_, QStringLiteral("col_inputs"));
    auto* out = new IoColumn(group, outputs_, QStringLiteral("col_outputs"));
    columns->addWidget(in, 0, Qt::AlignTop);
    columns->addWidget(out, 0, Qt::AlignTop);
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
