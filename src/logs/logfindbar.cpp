#include "logs/logfindbar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>
#include <algorithm>

#include "logs/logview.h"
#include "logs/store/logsearch.h"
#include "logs/store/logstore.h"
#include "settings/translation.h"

namespace gantrel {

namespace {

// How long one slice of a search may hold up the event loop.
constexpr std::chrono::milliseconds kFindSlice{10};

}  // namespace

LogFindBar::LogFindBar(LogView* view, const QString& code, const QString& heading, QWidget* parent)
    : QWidget(parent), view_(view) {
    setObjectName(QStringLiteral("bar_find") + code);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);

    auto* label = new QLabel(T("Find:"), this);
    label->setObjectName(QStringLiteral("lbl_find") + code);
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("txt_find") + code);
    field_->setAccessibleName(T("Find"));
    field_->setAccessibleDescription(heading);
    field_->setClearButtonEnabled(true);
    field_->setMinimumWidth(field_->fontMetrics().averageCharWidth() * 12);
    label->setBuddy(field_);
    matchCase_ = new QCheckBox(T("Match case"), this);
    matchCase_->setObjectName(QStringLiteral("ckb_case") + code);
    // Arrows, named in their tool tips and to screen readers: the bar must
    // fit a pane of half a window in any language.
    previous_ = arrowButton(Qt::UpArrow, T("Previous"), QStringLiteral("btn_findprev") + code);
    next_ = arrowButton(Qt::DownArrow, T("Next"), QStringLiteral("btn_findnext") + code);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("lbl_found") + code);
    status_->setTextFormat(Qt::PlainText);
    // Room for the longest word it shows, so that the bar never shifts.
    status_->setMinimumWidth(std::max(status_->fontMetrics().horizontalAdvance(T("not found")),
                                      status_->fontMetrics().horizontalAdvance(T("Searching..."))));
    close_ = new QToolButton(this);
    close_->setObjectName(QStringLiteral("btn_findclose") + code);
    close_->setText(T("Close"));
    close_->setToolTip(T("Close"));
    close_->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    close_->setToolButtonStyle(close_->icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
    close_->setAutoRaise(true);

    row->addWidget(label);
    row->addWidget(field_, 1);
    row->addWidget(matchCase_);
    row->addWidget(previous_);
    row->addWidget(next_);
    row->addWidget(status_);
    row->addWidget(close_);

    slices_.setInterval(0);
    connect(&slices_, &QTimer::timeout, this, &LogFindBar::runSlice);
    connect(next_, &QToolButton::clicked, this, &LogFindBar::findNext);
    connect(previous_, &QToolButton::clicked, this, &LogFindBar::findPrevious);
    connect(close_, &QToolButton::clicked, this, &LogFindBar::dismiss);
    connect(field_, &QLineEdit::textEdited, this, &LogFindBar::edited);
    connect(matchCase_, &QCheckBox::toggled, this, &LogFindBar::edited);
    // A selection the operator makes is where the next search starts.
    connect(view_, &LogView::selectionChanged, this, [this] { if (!searching()) onMatch_ = false; });
    field_->installEventFilter(this);
}

LogFindBar::~LogFindBar() = default;

QToolButton* LogFindBar::arrowButton(Qt::ArrowType arrow, const QString& text, const QString& name) {
    auto* b = new QToolButton(this);
    b->setObjectName(name);
    b->setArrowType(arrow);
    b->setText(text);
    b->setToolTip(text);
    b->setAccessibleName(text);
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    return b;
}

QList<QWidget*> LogFindBar::tabOrder() const { return {field_, matchCase_, previous_, next_, close_}; }

void LogFindBar::open() {
    show();
    field_->setFocus(Qt::ShortcutFocusReason);
    field_->selectAll();
}

void LogFindBar::dismiss() {
    stop();
    hide();
    if (view_->keepsPlace()) {
        view_->keepPlace(false);
        if (followedBefore_) view_->scrollToEnd();
    }
    view_->setFocus(Qt::OtherFocusReason);
}

void LogFindBar::stop() {
    slices_.stop();
    search_.reset();
}

void LogFindBar::edited() {
    stop();
    onMatch_ = false;
    status_->clear();
}

void LogFindBar::findNext() { find(true); }
void LogFindBar::findPrevious() { find(false); }

void LogFindBar::find(bool forward) {
    if (field_->text().isEmpty()) {
        open();
        return;
    }
    show();
    forward_ = forward;
    // Forward from the end of the match shown, or from the start of the
    // selection when the text to find has changed since; backward from the
    // start of the selection.
    start(forward && onMatch_ ? view_->selectionEnd() : view_->selectionStart());
}

void LogFindBar::start(std::int64_t from) {
    stop();
    from_ = from;
    search_ = newSearch(from);
    status_->clear();
    runSlice();
    if (searching()) {
        status_->setText(T("Searching..."));
        slices_.start();
    }
}

std::unique_ptr<LogSearch> LogFindBar::newSearch(std::int64_t from) const {
    const auto cs = matchCase_->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    return std::make_unique<LogSearch>(view_->store(), field_->text(), cs, from, forward_);
}

void LogFindBar::runSlice() {
    if (search_->stale()) {
        // Text was cleared or cut away: the search starts over on what is left.
        search_ = newSearch(std::min(from_, view_->store().size()));
    }
    switch (search_->step(kFindSlice)) {
    case LogSearch::State::Running:
        return;
    case LogSearch::State::Found: {
        const std::int64_t begin = search_->matchBegin();
        const std::int64_t end = search_->matchEnd();
        stop();
        status_->clear();
        if (!view_->keepsPlace()) followedBefore_ = view_->showsEnd();
        view_->setSelection(begin, end);
        view_->ensureVisible(begin, true);
        // The hit stays in view while the bar shows it, however fast the log grows.
        view_->keepPlace(true);
        onMatch_ = true;
        return;
    }
    case LogSearch::State::NotFound:
        stop();
        status_->setText(T("not found"));
        return;
    }
}

bool LogFindBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            find(!(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LogFindBar::keyPressEvent(QKeyEvent* event) {
    // Escape leaves the bar, not the window.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        dismiss();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace gantrel
