#pragma once
// The window of one device: its inputs on the left, its outputs on the right.
// It belongs to the watch panel: its close button only asks the panel to
// hide it, and its rows
// are built the first time it is shown, so a large table costs nothing until
// the operator looks at a device.

#include <QWidget>
#include <vector>

#include "watch/ioslot.h"

namespace gantrel {

class IoColumn;

class DeviceWindow : public QWidget {
    Q_OBJECT
public:
    DeviceWindow(QWidget* panel, std::int64_t position, const QString& name,
                 std::vector<IoSlot>& inputs, std::vector<IoSlot>& outputs);

    bool built() const { return built_; }
    // Builds the rows now, if not done yet.
    void build();
    // Whether the window was given its first place yet.
    bool placed() const { return placed_; }
    void setPlaced() { placed_ = true; }

Q_SIGNALS:
    void bitToggled(IoSlot* slot);
    void stepped(IoSlot* slot, const BigInt& value);
    void keyPressed(IoSlot* slot);
    void focusLost(IoSlot* slot, Qt::FocusReason reason);
    // The close button was pressed; the panel hides the window.
    void closeRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void wire(IoColumn* column);

    QString name_;
    std::vector<IoSlot>& inputs_;
    std::vector<IoSlot>& outputs_;
    bool built_ = false;
    bool placed_ = false;
};

}  // namespace gantrel
