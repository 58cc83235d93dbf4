#include "logs/logpane.h"

#include <QEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>

#include "settings/mytools.h"

namespace gantrel {

LogPane::LogPane(const QString& heading, const QString& code, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("pane_") + code);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);

    heading_ = new QLabel(heading, this);
    heading_->setObjectName(QStringLiteral("lbl_") + code + QStringLiteral("log"));
    heading_->setTextFormat(Qt::PlainText);
    clear_ = new QPushButton(T("Clear screen"), this);
    clear_->setObjectName(QStringLiteral("btn_clear") + code);
    clear_->setAccessibleDescription(heading);
    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("txt_") + code + QStringLiteral("log"));
    // The operator reads and copies the log but never edits it.
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setUndoRedoEnabled(false);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text_->setAccessibleName(heading);
    heading_->setBuddy(text_);

    grid->addWidget(heading_, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(clear_, 0, 1);
    grid->addWidget(text_, 1, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(1, 1);

    connect(clear_, &QPushButton::clicked, this, &LogPane::clear);
    text_->viewport()->installEventFilter(this);
}

bool LogPane::eventFilter(QObject* watched, QEvent* event) {
    // A resized view keeps its top line; one that showed the end goes on
    // showing it, so that it still follows new text afterwards.
    if (watched == text_->viewport() && event->type() == QEvent::Resize && showsEnd())
        QMetaObject::invokeMethod(this, &LogPane::scrollToEnd, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

bool LogPane::showsEnd() const {
    const QScrollBar* bar = text_->verticalScrollBar();
    return bar->value() >= bar->maximum();
}

void LogPane::scrollToEnd() {
    QScrollBar* bar = text_->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void LogPane::append(const QString& text) {
    if (text.isEmpty()) return;
    // A cursor of our own: the operator's cursor and selection stay put.
    QTextCursor end(text_->document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
}

void LogPane::replace(const QString& text) {
    text_->setPlainText(text);
}

void LogPane::clear() { text_->clear(); }

QString LogPane::text() const { return text_->toPlainText(); }

}  // namespace gantrel
