#pragma once
// One pane of the log window: a heading, its "Clear screen" button and the
// text area. Knows how to add text at the end and whether its view shows the
// end; nothing about the service.

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace gantrel {

class LogPane : public QWidget {
    Q_OBJECT
public:
    // `code` names the widgets: lbl_<code>log, btn_clear<code>, txt_<code>log.
    LogPane(const QString& heading, const QString& code, QWidget* parent);

    QLabel* heading() const { return heading_; }
    QPushButton* clearButton() const { return clear_; }
    QPlainTextEdit* textArea() const { return text_; }

    // Whether the bottom of the view is the end of the text, judged by the
    // scroll bar (an empty pane shows its end).
    bool showsEnd() const;
    void scrollToEnd();
    // Adds `text` after the last character, without touching what is there.
    void append(const QString& text);
    void replace(const QString& text);
    void clear();
    QString text() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* heading_ = nullptr;
    QPushButton* clear_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
};

}  // namespace gantrel
