#pragma once
// The only door to message boxes and file or folder choosers. Windows call
// these and nothing else, so every box is testable offscreen: in test mode
// nothing is shown, each prompt is recorded and answered from a queue.
//
// Texts and titles are shown as plain text: they often carry a name or a
// reply of the device. A box or chooser lives on the heap as a child of
// `parent`; when that window is destroyed while it waits, the prompt returns
// the answer that changes nothing (No, Cancel, no path), and the caller must
// not touch its window afterwards unless a QPointer to it is still set.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace gantrel {

class Prompt {
public:
    enum class Kind {
        Information,
        Warning,
        Error,
        YesNo,
        YesNoCancel,
        OkCancel,
        OpenFile,
        OpenFiles,
        SaveFile,
        Folder
    };
    enum class Button { None, Ok, Cancel, Yes, No };

    // --- message boxes -----------------------------------------------------
    // `detail`, when given, is what the program knows beyond the text (a
    // reason from the device or the transport, what a download wrote), shown
    // under the text in smaller print.
    static void information(QWidget* parent, const QString& title, const QString& text,
                            const QString& detail = {});
    static void warning(QWidget* parent, const QString& title, const QString& text,
                        const QString& detail = {});
    static void error(QWidget* parent, const QString& title, const QString& text,
                      const QString& detail = {});
    // True on "yes". `defaultButton` is Yes or No.
    static bool askYesNo(QWidget* parent, const QString& title, const QString& text,
                         Button defaultButton = Button::Yes);
    // Yes, No or Cancel (Cancel also for closing the box).
    static Button askYesNoCancel(QWidget* parent, const QString& title, const QString& text,
                                 Button defaultButton = Button::Yes);
    // True on "OK".
    static bool askOkCancel(QWidget* parent, const QString& title, const QString& text,
                            Button defaultButton = Button::Ok);

    // --- choosers: an empty result means the user cancelled -----------------
    // `filter` uses Qt's syntax, e.g. "Python files (*.py);;All files (*)".
    // `proposedName` is preselected in the name field, where a window has one.
    static QString openFile(QWidget* parent, const QString& title, const QString& dir,
                            const QString& filter = {}, const QString& proposedName = {});
    static QStringList openFiles(QWidget* parent, const QString& title, const QString& dir,
                                 const QString& filter = {},
                                 const QString& proposedName = {});
    // Asks before overwriting an existing file.
    static QString saveFile(QWidget* parent, const QString& title, const QString& dir,
                            const QString& proposedName = {}, const QString& filter = {});
    static QString folder(QWidget* parent, const QString& title, const QString& dir,
                          bool mustExist = true);

    // --- test hook ----------------------------------------------------------
    struct Shown {
        Kind kind;
        QString title;
        QString text;  // message text; for choosers the start folder
        QPointer<QWidget> parent;
        QWidget* parentAtShow;  // raw pointer for identity checks after destruction
        Button defaultButton;
        QString proposedName;
        QString filter;
        QString detail;  // the cause shown under a box's text
    };
    struct Answer {
        Button button = Button::None;  // for boxes; None takes the default button
        QStringList paths;             // for choosers; empty means cancelled
        // Runs while the prompt is "open", before it returns: lets a test do
        // what a timer would do underneath a real modal box.
        std::function<void()> during;
    };

    static void setTestMode(bool on);
    static bool testMode();
    static void queueAnswer(Answer answer);
    static void queueButton(Button button) { queueAnswer(Answer{button, {}, {}}); }
    static void queuePaths(QStringList paths) { queueAnswer(Answer{Button::None, std::move(paths), {}}); }
    static const std::vector<Shown>& shown();
    static void clearShown();  // also drops queued answers
    static std::size_t pendingAnswers();
};

}  // namespace gantrel
