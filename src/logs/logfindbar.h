#pragma once
// The find bar under a log view: the text to find, whether case matters,
// next and previous, and a word on the outcome. A search through a large
// log runs in slices from a zero-delay timer, so the window never freezes;
// the match found is selected and scrolled into view.

#include <QTimer>
#include <QWidget>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace gantrel {

class LogSearch;
class LogView;

class LogFindBar : public QWidget {
    Q_OBJECT
public:
    // `code` names the widgets: txt_find<code>, ckb_case<code>, ...
    LogFindBar(LogView* view, const QString& code, const QString& heading, QWidget* parent);
    ~LogFindBar() override;

    // Shows the bar and puts the keyboard in its text field.
    void open();
    // Looks for the next or the previous match; opens the bar first when
    // there is nothing to look for yet.
    void findNext();
    void findPrevious();
    // Ends a search under way and hides the bar, the view taking the keyboard.
    void dismiss();
    // Ends a search under way.
    void stop();
    bool searching() const { return search_ != nullptr; }

    QLineEdit* field() const { return field_; }
    // Its controls in the order Tab visits them.
    QList<QWidget*> tabOrder() const;
    QLabel* status() const { return status_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QToolButton* arrowButton(Qt::ArrowType arrow, const QString& text, const QString& name);
    void find(bool forward);
    void start(std::int64_t from);
    // A search for the field's text, as the case box says, from `from`.
    std::unique_ptr<LogSearch> newSearch(std::int64_t from) const;
    void runSlice();
    void edited();

    LogView* view_;
    QLineEdit* field_ = nullptr;
    QCheckBox* matchCase_ = nullptr;
    QToolButton* previous_ = nullptr;
    QToolButton* next_ = nullptr;
    QLabel* status_ = nullptr;
    QToolButton* close_ = nullptr;

    std::unique_ptr<LogSearch> search_;
    QTimer slices_;
    bool forward_ = true;
    std::int64_t from_ = 0;
    // The selection is the match of the text now in the field: the next
    // search starts past it, not at it.
    bool onMatch_ = false;
    // The view followed the end before a hit made it keep its place: it
    // follows again when the bar closes.
    bool followedBefore_ = false;
};

}  // namespace gantrel
