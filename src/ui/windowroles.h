#pragma once
// The roles a window plays for the main window. Every window library derives
// from these bases, and the main window knows its windows only through them,
// so the windows sit below the main window and never include it.
//
// Header only and without Q_OBJECT, so that a window's own library can derive
// from these bases without linking anything above it.

#include <QDialog>
#include <QWidget>

namespace gantrel {

// Every window the main window closes when a connection ends. Closing
// everything runs on the failure path, just before the connection error box:
// a window that is only scheduled for deletion would otherwise keep polling
// and keep its separate windows on screen for as long as that box waits.
// shutdown() therefore stops every timer of the window and hides every
// window of its own at once, calls nothing on the service, and leaves the
// window safe to destroy later (deleteLater). It may be called more than once.
class ClosableWindow {
public:
    virtual ~ClosableWindow() = default;
    virtual void shutdown() = 0;
};

// The options dialog, current or legacy. Run modally; afterwards the main
// window reads the two results before it destroys the dialog.
// Closing it (close-all) also closes its open sub-dialogs.
class OptionsDialog : public QDialog {
public:
    using QDialog::QDialog;
    // The service configuration could be loaded (`dc` is not null).
    virtual bool configLoaded() const = 0;
    // A successful save asked for immediate effect (`dorestart`).
    virtual bool restartRequested() const = 0;
};

// The developer panel, shown to the right of the main column.
//
// The main window may destroy the panel (deleteLater) while a box the panel
// opened is still waiting, when the connection is lost underneath it; a
// handler that shows a box must not touch the panel afterwards unless a
// QPointer to it is still set.
class DeveloperPanel : public QWidget, public ClosableWindow {
public:
    using QWidget::QWidget;
    // Stores the panel's remembered settings.
    virtual void _checkclose() = 0;
};

// The watch panel, shown in the main column below "PLC watch mode". The same
// caution about boxes applies as for the developer panel. Destroying the
// panel must not call the service: the main window sends `psstop` itself.
class WatchPanel : public QWidget, public ClosableWindow {
public:
    using QWidget::QWidget;
    // The panel has given up reading (`err_workvalues` reached `max_errors`).
    virtual bool gaveUp() const = 0;
    // Hides every device window of the panel.
    virtual void hideallwindows() = 0;
    // Switches the automatic refresh off if it is on (`autorw` false, then
    // `toggleauto`).
    virtual void stopAutoRefresh() = 0;
    // Stops writing outputs (`dowrite` false).
    virtual void stopWriting() = 0;
};

// The free-standing log window. Its own close (button, Escape, close-all)
// stops both polls at once as well.
class LogWindow : public QWidget, public ClosableWindow {
public:
    using QWidget::QWidget;
};

}  // namespace gantrel
