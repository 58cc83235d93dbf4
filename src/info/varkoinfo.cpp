#include "info/varkoinfo.h"

#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "device/devicelink.h"
#include "settings/translation.h"
#include "ui/mnemonics.h"
#include "ui/website.h"
#include "ui/plaintext.h"
#include "settings/textfill.h"
#include "ui/failurereport.h"

namespace gantrel {

namespace {

const char* const kNotice =
    N_("\n"
    "The IO library Tivoma, the service Sorbel and this\n"
    "program Gantrel are community-driven projects.\n"
    "All of them are free and open-source software.\n"
    "\n"
    "All of them come with ABSOLUTELY NO WARRANTY,\n"
    "to the extent permitted by applicable law.\n"
    "\n"
    "\n"
    "By the Gantrel authors, under the GNU GPL version 3 or later.");

QFont sizedFont(const QFont& base, int points, bool bold) {
    QFont f(base);
    f.setPointSize(points);
    f.setBold(bold);
    return f;
}

const FailureReport reportFailure("info window");

}  // namespace

VarkoInfo::VarkoInfo(QWidget* parent, DeviceServicePtr xmlcli, const QString& version)
    : QDialog(parent), xmlcli_(std::move(xmlcli)), version_(version) {
    setModal(true);
    outer_ = new QVBoxLayout(this);
    // The user cannot resize the window; it takes the size of its content,
    // also after a switch of the mode changed that content.
    outer_->setSizeConstraint(QLayout::SetFixedSize);
    _createwidgets(false);
}

void VarkoInfo::_createwidgets(bool extended) {
    extended_ = extended;
    // The old content goes as a whole, so switching twice never leaves a
    // second copy behind.
    delete content_;
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("content"));
    outer_->addWidget(content_);
    auto* grid = new QGridLayout(content_);
    grid->setContentsMargins(0, 0, 0, 0);

    setWindowTitle(T("Varko Python PLC info"));

    auto* title = new QLabel(T("Varko Python PLC - Control"), content_);
    title->setObjectName(QStringLiteral("lbl_title"));
    title->setFont(sizedFont(font(), 20, true));
    title->setAlignment(Qt::AlignHCenter);
    grid->addWidget(title, 0, 0, 1, 3);

    lbl_version = new QLabel(content_);
    setPlainText(lbl_version, fillText(T("Version: {0}"), {version_}));
    lbl_version->setObjectName(QStringLiteral("lbl_version"));
    lbl_version->setFont(sizedFont(font(), 15, false));
    lbl_version->setAlignment(Qt::AlignHCenter);
    lbl_version->installEventFilter(this);
    grid->addWidget(lbl_version, 1, 0, 1, 3);
    grid->setRowMinimumHeight(2, 8);

    const QFont small = sizedFont(font(), 10, true);
    auto* sorbelCaption = new QLabel(T("Sorbel version on Varko:"), content_);
    sorbelCaption->setObjectName(QStringLiteral("lbl_sorbel"));
    sorbelCaption->setFont(small);
    // Empty while the service is asked; "not conn." when it cannot say.
    lbl_sorbelversion = new QLabel(content_);
    setPlainText(lbl_sorbelversion, xmlcli_ ? QString() : T("not conn."));
    lbl_sorbelversion->setObjectName(QStringLiteral("lbl_sorbelversion"));
    lbl_sorbelversion->setFont(small);
    grid->addWidget(sorbelCaption, 3, 0, Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(lbl_sorbelversion, 3, 1, Qt::AlignLeft | Qt::AlignTop);

    auto* notice = new QLabel(T(kNotice), content_);
    notice->setObjectName(QStringLiteral("lbl_notice"));
    notice->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(notice, 4, 0, 1, 2);

    lbl_website = new QLabel(QStringLiteral(GANTREL_WEBSITE), content_);
    lbl_website->setObjectName(QStringLiteral("lbl_website"));
    lbl_website->setStyleSheet(QStringLiteral("color: blue;"));
    lbl_website->setCursor(Qt::PointingHandCursor);
    lbl_website->installEventFilter(this);
    grid->addWidget(lbl_website, 5, 0, 1, 2, Qt::AlignLeft);

    grid->setColumnStretch(1, 1);
    // A list taller than the rows beside it widens the space under the
    // notice, not between the version and the notice.
    grid->setRowStretch(4, 1);
    grid->setHorizontalSpacing(12);

    auto* close = new QPushButton(T("Close"), content_);
    close->setObjectName(QStringLiteral("btn_close"));
    connect(close, &QPushButton::clicked, this, &VarkoInfo::_checkclose);
    grid->setRowMinimumHeight(6, 8);
    grid->addWidget(close, 7, 0, 1, 3);
    close->setDefault(true);
    close->setFocus();
    assignMnemonics(this);

    reading_ = false;
    if (!xmlcli_) return;
    // The content is the context: its answer is dropped once a switch of
    // the mode has replaced it, or the window is gone.
    reading_ = true;
    setCursor(Qt::BusyCursor);
    QWidget* content = content_;
    runOn<device::ServiceInfo>(
        *xmlcli_, content,
        [extended](DeviceService& s) { return device::readServiceInfo(s, extended); },
        [this, content](JobResult<device::ServiceInfo> r) {
            if (r.ok()) fill(content, r.value());
        });
}

void VarkoInfo::fill(QWidget* content, device::ServiceInfo& info) {
    reading_ = false;
    unsetCursor();
    if (info.version) {
        // The version text is the device's: shown as it is.
        setPlainText(lbl_sorbelversion, QString::fromStdString(*info.version));
    } else {
        reportFailure("the service's version", info.versionFailure.c_str());
        setPlainText(lbl_sorbelversion, T("not conn."));
    }
    if (!info.entriesFailure.empty())
        reportFailure(info.entriesMethod.c_str(), info.entriesFailure.c_str());
    QStringList lines;
    for (const std::string& n : info.entries) lines << QString::fromStdString(n);
    const QString text = lines.join(QLatin1Char('\n'));
    // An empty list, or one whose first entry is empty, is not shown.
    if (text.isEmpty() || text.startsWith(QLatin1Char('\n'))) return;
    auto* list = new QPlainTextEdit(content);
    list->setObjectName(QStringLiteral("txt_list"));
    list->setAccessibleName(T("Service information"));
    list->setPlainText(text);
    list->setReadOnly(true);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    const QFontMetrics fm(list->font());
    const int margin = 2 * static_cast<int>(list->document()->documentMargin());
    const int frame = 2 * list->frameWidth();
    list->setFixedSize(30 * fm.horizontalAdvance(QLatin1Char('0')) + margin + frame +
                           list->verticalScrollBar()->sizeHint().width(),
                       15 * fm.lineSpacing() + margin + frame);
    static_cast<QGridLayout*>(content->layout())->addWidget(list, 3, 2, 3, 1);
}

bool VarkoInfo::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        const auto button = static_cast<QMouseEvent*>(event)->button();
        if (watched == lbl_version && button == Qt::MiddleButton) {
            // The label is part of the content being replaced: rebuild once
            // its own event has been handled.
            QTimer::singleShot(0, this, &VarkoInfo::switchMode);
            return true;
        }
        if (watched == lbl_website && button == Qt::LeftButton) {
            visitwebsite();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void VarkoInfo::switchMode() { _createwidgets(!extended_); }

void VarkoInfo::_checkclose() { QDialog::reject(); }

void VarkoInfo::visitwebsite() { openWebsite(this, QUrl(QStringLiteral(GANTREL_WEBSITE))); }

}  // namespace gantrel
