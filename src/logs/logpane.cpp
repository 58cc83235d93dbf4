#include "logs/logpane.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QShortcut>

#include "logs/logfindbar.h"
#include "logs/logview.h"
#include "settings/mytools.h"
#include "settings/textfill.h"
#include "settings/translation.h"

namespace gantrel {

namespace {

constexpr int kReleasePerTurn = 8;  // MiB

}  // namespace

LogPane::LogPane(const QString& heading, const QString& code, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pane_") + code);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);

    heading_ = new QLabel(heading, this);
    heading_->setObjectName(QStringLiteral("lbl_") + code + QStringLiteral("log"));
    heading_->setTextFormat(Qt::PlainText);
    clear_ = new QPushButton(T("Clear screen"), this);
    clear_->setObjectName(QStringLiteral("btn_clear") + code);
    clear_->setAccessibleDescription(heading);
    notice_ = new QLabel(this);
    notice_->setObjectName(QStringLiteral("lbl_") + code + QStringLiteral("notice"));
    notice_->setTextFormat(Qt::PlainText);
    notice_->setWordWrap(true);
    // In the colours of a tool tip: set apart from the log, readable in any theme.
    notice_->setForegroundRole(QPalette::ToolTipText);
    notice_->setBackgroundRole(QPalette::ToolTipBase);
    notice_->setAutoFillBackground(true);
    notice_->setMargin(3);
    notice_->hide();
    view_ = new LogView(store_, this);
    view_->setObjectName(QStringLiteral("txt_") + code + QStringLiteral("log"));
    view_->setAccessibleName(heading);
    heading_->setBuddy(view_);
    connect(view_, &LogView::scrollbackChosen, this, &LogPane::scrollbackChosen);
    connect(view_, &LogView::textDropped, this, [this] {
        if (!droppedShown_) updateNotice();
    });
    find_ = new LogFindBar(view_, code, heading, this);
    find_->hide();

    grid->addWidget(heading_, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(clear_, 0, 1);
    grid->addWidget(notice_, 1, 0, 1, 2);
    grid->addWidget(view_, 2, 0, 1, 2);
    grid->addWidget(find_, 3, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(2, 1);

    connect(clear_, &QPushButton::clicked, this, &LogPane::clear);
    // Giving a large pane's memory back costs the system time per page:
    // a few chunks per turn of the event loop.
    catchUp_.setSingleShot(true);
    connect(&catchUp_, &QTimer::timeout, this, [this] { changed(); });
    release_.setInterval(0);
    connect(&release_, &QTimer::timeout, this, [this] {
        if (!store_.releaseRetired(kReleasePerTurn)) release_.stop();
    });
    // Each pane finds in its own text: the keys act in the pane that has the focus.
    auto shortcut = [this](QKeySequence::StandardKey key, void (LogFindBar::*action)()) {
        auto* s = new QShortcut(key, this);
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, find_, action);
    };
    shortcut(QKeySequence::Find, &LogFindBar::open);
    shortcut(QKeySequence::FindNext, &LogFindBar::findNext);
    shortcut(QKeySequence::FindPrevious, &LogFindBar::findPrevious);
    setScrollbackMiB(kLogScrollbackDefaultMiB);
}

LogPane::~LogPane() = default;

bool LogPane::showsEnd() const { return view_->showsEnd(); }

void LogPane::scrollToEnd() { view_->scrollToEnd(); }

void LogPane::changed(bool settled) {
    if (!settled && sinceCatchUp_.isValid() && sinceCatchUp_.elapsed() < kCatchUpInterval) {
        if (!catchUp_.isActive()) catchUp_.start(int(kCatchUpInterval - sinceCatchUp_.elapsed()));
        return;
    }
    catchUp_.stop();
    sinceCatchUp_.start();
    view_->sync();
}

void LogPane::setScrollbackMiB(int mib) {
    scrollbackMiB_ = mib;
    view_->setScrollbackMiB(mib);
    store_.setCap(std::int64_t(mib) << 20);
    view_->sync();
    // A lower cap may have dropped many chunks at once: given back from the
    // event loop, as after "Clear screen".
    release_.start();
    updateNotice();
}

void LogPane::reset() {
    store_.clear();
    view_->sync();
    release_.start();
    updateNotice();
}

void LogPane::replace(const QString& text) {
    reset();
    store_.append(text.toStdString());
    view_->sync();
}

void LogPane::clear() {
    reset();
    Q_EMIT cleared();
}

QString LogPane::text() const { return store_.text(); }

void LogPane::keyPressEvent(QKeyEvent* event) {
    // Escape that no child took, from anywhere in the pane: with the find
    // bar open it closes the bar; only otherwise does it go on to the window.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && find_->isVisible()) {
        find_->dismiss();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void LogPane::setBeyondLimit(bool beyond) {
    if (beyond == beyondLimit_) return;
    beyondLimit_ = beyond;
    updateNotice();
}

void LogPane::setSilentSince(const QDateTime& since) {
    if (since == silentSince_) return;
    silentSince_ = since;
    updateNotice();
}

void LogPane::updateNotice() {
    QStringList lines;
    if (silentSince_.isValid())
        lines << fillText(T("The Varko has not answered since {0}; the text below is what came "
                            "before. Reading goes on when it answers."),
                          {QLocale().toString(silentSince_.time(), QStringLiteral("HH:mm:ss"))});
    droppedShown_ = store_.droppedSinceClear();
    if (droppedShown_)
        lines << T("Earlier text was dropped: this pane keeps the newest %1 MiB of its log.").arg(scrollbackMiB_);
    if (beyondLimit_)
        lines << T("This log has grown past 2 GiB, more than this program can follow. "
                   "New text shows again once the log is restarted.");
    notice_->setText(lines.join(QLatin1Char('\n')));
    notice_->setVisible(!lines.isEmpty());
}

void LogPane::stop() {
    find_->stop();
    view_->stop();
    release_.stop();
    catchUp_.stop();
}

}  // namespace gantrel
