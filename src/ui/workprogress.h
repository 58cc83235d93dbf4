#pragma once
// The strip a window shows while long work runs on the connection's thread:
// what is being sent, files and bytes done, the rate, and a Cancel button.
// While it runs the application shows a busy cursor.
//
// relay() gives a function that any thread may call with the latest
// progress; the strip shows the newest at most once per event-loop turn and
// never after it is gone.

#include <QElapsedTimer>
#include <QString>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>

#include "device/program.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace gantrel {

class WorkProgress : public QWidget {
    Q_OBJECT
public:
    explicit WorkProgress(QWidget* parent = nullptr);
    ~WorkProgress() override;

    // Shows the strip for new work. `onCancel` runs on the window thread when
    // the operator cancels (after the flag is set). Returns the flag the work
    // looks at between its steps.
    std::shared_ptr<std::atomic<bool>> begin(std::function<void()> onCancel = {});
    // Hides the strip and gives the cursor back.
    void end();
    bool running() const { return running_; }

    // Safe from any thread.
    std::function<void(const device::SendProgress&)> relay();

    // The operator's Cancel, as the button gives it.
    void cancel();

    // What the strip now says, for tests and screen readers.
    QString text() const;

private:
    void show(const device::SendProgress& p);

    struct Channel;
    std::shared_ptr<Channel> channel_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
    std::function<void()> onCancel_;
    bool running_ = false;
    QElapsedTimer clock_;
    QLabel* lbl_progress_ = nullptr;
    QProgressBar* bar_progress_ = nullptr;
    QPushButton* btn_cancel_ = nullptr;
};

// "1.5 MB" for a byte count as the operator reads it.
QString byteCountText(std::uint64_t bytes);

}  // namespace gantrel
