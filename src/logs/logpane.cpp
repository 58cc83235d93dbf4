#include "logs/logpane.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>

#include "logs/logfindbar.h"
#include "logs/logview.h"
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
    view_ = new LogView(store_, this);
    view_->setObjectName(QStringLiteral("txt_") + code + QStringLiteral("log"));
    view_->setAccessibleName(heading);
    heading_->setBuddy(view_);
    find_ = new LogFindBar(view_, code, heading, this);
    find_->hide();

    grid->addWidget(heading_, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(clear_, 0, 1);
    grid->addWidget(view_, 1, 0, 1, 2);
    grid->addWidget(find_, 2, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(1, 1);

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

void LogPane::reset() {
    store_.clear();
    view_->sync();
    release_.start();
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

void LogPane::stop() {
    find_->stop();
    view_->stop();
    release_.stop();
    catchUp_.stop();
}

}  // namespace gantrel
