/*
 * A progress strip for long work. begin() shows it, sets a busy override cursor and hands out a
 * fresh cancel flag; end() hides it and restores the cursor. Worker threads report through the
 * function relay() returns. That function stores the newest progress in a shared Channel under a
 * mutex and posts at most one queued call until that call has run; the call then draws the latest
 * figures on the GUI thread. The Channel is shared with the relay, and its QPointer lets a late
 * call find the strip gone.
 */
#include "ui/workprogress.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <mutex>

#include "settings/textfill.h"
#include "settings/translation.h"
#include "ui/plaintext.h"

namespace gantrel {

// What the worker hands over: the newest progress and whether a delivery is
// already on its way, so a fast loop posts one event per turn, not one per
// step.
struct WorkProgress::Channel {
    // Guards latest and posted, which the worker writes and the GUI thread reads.
    std::mutex mutex;
    device::SendProgress latest;
    bool posted = false;
    // Null once the strip is destroyed, so a queued call that runs later draws nothing.
    QPointer<WorkProgress> strip;
};

WorkProgress::WorkProgress(QWidget* parent) : QWidget(parent), channel_(std::make_shared<Channel>()) {
    setObjectName(QStringLiteral("prg_work"));
    channel_->strip = this;
    // The figures above, the bar and Cancel below: the figures grow with
    // the rate and the file name and must not push Cancel away.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    lbl_progress_ = new QLabel(this);
    lbl_progress_->setObjectName(QStringLiteral("lbl_progress"));
    lbl_progress_->setTextFormat(Qt::PlainText);
    lbl_progress_->setWordWrap(true);
    bar_progress_ = new QProgressBar(this);
    bar_progress_->setObjectName(QStringLiteral("bar_progress"));
    // Figures are drawn in thousandths of the total bytes, so small transfers still move the bar
    // smoothly.
    bar_progress_->setRange(0, 1000);
    bar_progress_->setTextVisible(false);
    btn_cancel_ = new QPushButton(T("&Cancel"), this);
    btn_cancel_->setObjectName(QStringLiteral("btn_cancel"));
    // A control that starts work answers its state change, not only a click.
    connect(btn_cancel_, &QPushButton::clicked, this, &WorkProgress::cancel);
    bar_progress_->setAccessibleName(T("Progress"));
    grid->addWidget(lbl_progress_, 0, 0, 1, 2);
    grid->addWidget(bar_progress_, 1, 0);
    grid->addWidget(btn_cancel_, 1, 1);
    grid->setColumnStretch(0, 1);
    hide();
}

WorkProgress::~WorkProgress() {
    // Cleared at once rather than left to the QPointer, so a call queued earlier finds no strip.
    channel_->strip = nullptr;
    // The cursor was pushed once by begin() and is popped once here or in end(), never both.
    if (running_) QApplication::restoreOverrideCursor();
}

std::shared_ptr<std::atomic<bool>> WorkProgress::begin(std::function<void()> onCancel) {
    // A new flag per run, so a flag still held by earlier work stays set and that work still
    // stops.
    cancelled_ = std::make_shared<std::atomic<bool>>(false);
    onCancel_ = std::move(onCancel);
    // Pushed only when not already running, so a second begin() does not stack another cursor.
    if (!running_) QApplication::setOverrideCursor(Qt::BusyCursor);
    running_ = true;
    clock_.start();
    // A range of 0 to 0 makes the bar a busy indicator.
    bar_progress_->setRange(0, 0);  // busy until the first figures come
    lbl_progress_->setText(T("Waiting for the Varko..."));
    btn_cancel_->setEnabled(true);
    // Qualified because the private show(const SendProgress&) hides QWidget::show.
    QWidget::show();
    return cancelled_;
}

void WorkProgress::end() {
    if (running_) QApplication::restoreOverrideCursor();
    running_ = false;
    // Dropping the callback releases whatever it captured and keeps a late Cancel from reaching
    // finished work.
    onCancel_ = nullptr;
    hide();
}

void WorkProgress::cancel() {
    // No begin() yet, already ended or already cancelled: repeated clicks run onCancel only once.
    if (!running_ || !cancelled_ || *cancelled_) return;
    *cancelled_ = true;
    btn_cancel_->setEnabled(false);
    lbl_progress_->setText(T("Cancelling..."));
    if (onCancel_) onCancel_();
}

std::function<void(const device::SendProgress&)> WorkProgress::relay() {
    return [channel = channel_](const device::SendProgress& p) {
        {
            std::lock_guard lock(channel->mutex);
            channel->latest = p;
            // A call is already queued and will read this newer value, so storing it is enough.
            if (channel->posted) return;
            channel->posted = true;
        }
        // Posted to the application object, which lives on the GUI thread, so the lambda runs
        // there whichever thread reports.
        QCoreApplication* app = QCoreApplication::instance();
        // With no application nothing is posted, yet posted stays set, so later reports are only
        // stored.
        if (!app) return;
        QMetaObject::invokeMethod(
            app,
            [channel] {
                device::SendProgress latest;
                {
                    std::lock_guard lock(channel->mutex);
                    latest = channel->latest;
                    // Reset while still locked, so a report arriving after this copy queues a
                    // fresh call instead of being lost.
                    channel->posted = false;
                }
                if (channel->strip) channel->strip->show(latest);
            },
            Qt::QueuedConnection);
    };
}

void WorkProgress::show(const device::SendProgress& p) {
    // After Cancel, reports already queued are dropped, so "Cancelling..." stays on screen.
    if (!running_ || (cancelled_ && *cancelled_)) return;
    if (p.bytesTotal > 0) {
        bar_progress_->setRange(0, 1000);
        // For example, 1,500,000 of 3,000,000 bytes gives 500, which is half the bar.
        bar_progress_->setValue(static_cast<int>(p.bytesDone * 1000 / p.bytesTotal));
    } else if (p.filesTotal > 0) {
        // Without a byte total the bar counts files instead; with neither, it keeps its busy
        // state.
        bar_progress_->setRange(0, static_cast<int>(p.filesTotal));
        bar_progress_->setValue(static_cast<int>(p.filesDone));
    }
    const double seconds = clock_.elapsed() / 1000.0;
    // No rate during the first half second, when a small elapsed time would inflate it; 2,000,000
    // bytes after 4 s gives 500,000 bytes per second.
    const QString rate =
        seconds >= 0.5 ? byteCountText(static_cast<std::uint64_t>(p.bytesDone / seconds)) : QString();
    QString text = fillText(T("{0} of {1} files, {2} of {3}"),
                            {QString::number(p.filesDone), QString::number(p.filesTotal),
                             byteCountText(p.bytesDone), byteCountText(p.bytesTotal)});
    if (!rate.isEmpty()) text += QStringLiteral(", ") + fillText(T("{0}/s"), {rate});
    if (!p.current.empty())
        text += QStringLiteral("\n") + boundedText(QString::fromStdString(p.current), 200);
    lbl_progress_->setText(text);
}

QString WorkProgress::text() const { return lbl_progress_->text(); }

QString byteCountText(std::uint64_t bytes) {
    // Powers of 1000 (kB, MB) with one decimal, in the current locale.
    return QLocale().formattedDataSize(static_cast<qint64>(bytes), 1, QLocale::DataSizeSIFormat);
}

}  // namespace gantrel
