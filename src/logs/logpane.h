#pragma once
// One pane of the log window: a heading, its "Clear screen" button, the
// text view over the pane's store, and the find bar that Ctrl+F opens.
// Knows nothing about the service.

#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include "logs/store/logstore.h"

class QLabel;
class QPushButton;

namespace gantrel {

class LogFindBar;
class LogView;

class LogPane : public QWidget {
    Q_OBJECT
public:
    // `code` names the widgets: lbl_<code>log, btn_clear<code>, txt_<code>log,
    // and the find bar's.
    LogPane(const QString& heading, const QString& code, QWidget* parent);
    ~LogPane() override;

    QLabel* heading() const { return heading_; }
    QPushButton* clearButton() const { return clear_; }
    LogView* view() const { return view_; }
    LogFindBar* findBar() const { return find_; }
    LogStore& store() { return store_; }

    // Whether the bottom of the view is the end of the text (an empty pane
    // shows its end).
    bool showsEnd() const;
    void scrollToEnd();
    // The store was changed behind the view's back: the view catches up,
    // at once when `settled` (a poll ended), else at most every
    // kCatchUpInterval ms while a long poll goes on, so that the slices of
    // the poll stay short and its time goes to the text, not to repainting.
    void changed(bool settled = true);
    static constexpr int kCatchUpInterval = 40;
    // Puts `text` in place of everything.
    void replace(const QString& text);
    // "Clear screen": empties the pane and gives its memory back (from the
    // event loop, a few chunks at a time). Only what arrives afterwards shows.
    void clear();
    // Empties the pane for a full load.
    void reset();
    QString text() const;
    // Ends what runs on its own: a search, drag scrolling, a context menu.
    void stop();

    // The log has grown past the last position the service can be asked
    // for: the pane says so above its text until this is set false again.
    void setBeyondLimit(bool beyond);
    // The device has not answered this pane's polls since `since` (invalid:
    // it answers): said above the text, which stays as it is.
    void setSilentSince(const QDateTime& since);
    // What the pane says above its text; hidden when there is nothing to say.
    QLabel* notice() const { return notice_; }
    // The pane keeps the newest `mib` MiB of its log; older text is dropped
    // a chunk at a time, and the pane says so above its text.
    void setScrollbackMiB(int mib);
    int scrollbackMiB() const { return scrollbackMiB_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

Q_SIGNALS:
    void cleared();
    // The operator chose how much each pane keeps (from the context menu).
    void scrollbackChosen(int mib);

private:
    LogStore store_;
    void updateNotice();

    QLabel* heading_ = nullptr;
    QLabel* notice_ = nullptr;
    bool beyondLimit_ = false;
    QDateTime silentSince_;
    bool droppedShown_ = false;
    int scrollbackMiB_ = 0;
    QPushButton* clear_ = nullptr;
    LogView* view_ = nullptr;
    LogFindBar* find_ = nullptr;
    QTimer release_;
    QTimer catchUp_;
    QElapsedTimer sinceCatchUp_;
};

}  // namespace gantrel
