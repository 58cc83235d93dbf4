#include "app/varkoplclist.h"

#include <QDir>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "ui/mnemonics.h"
#include "ui/buttons.h"
#include "ui/prompt.h"

namespace gantrel {

namespace {

const QString kDefaultPort = QStringLiteral("55123");

// A list box of `chars` characters by `lines` lines, measured in its own font
// and style so it keeps that size whatever the desktop's font is.
void sizeListBox(QListWidget* list, int chars, int lines) {
    const QFontMetrics fm(list->font());
    // The row height comes from the style, which pads a line of text; probe it.
    list->addItem(QStringLiteral("0"));
    const int row = qMax(list->sizeHintForRow(0), fm.height());
    list->clear();
    const int frame = 2 * list->frameWidth();
    const int bar = list->verticalScrollBar()->sizeHint().width();
    list->setFixedSize(chars * fm.horizontalAdvance(QLatin1Char('0')) + frame + bar + 4,
                       lines * row + frame);
}

}  // namespace

VarkoPlcList::VarkoPlcList(QWidget* parent)
    : CheckedCloseDialog(parent) {
    ReadStatus status = ReadStatus::Ok;
    _connections = get_connections(&status);
    tableUnreadable_ = status == ReadStatus::Unreadable;
    namesUnknown_ = tableUnreadable_;
    _createwidgets();
    build_listconn();
    assignMnemonics(this);
    txt_name->setFocus();
}

void VarkoPlcList::_createwidgets() {
    setWindowTitle(T("Varko Python PLC connections"));
    setModal(true);

    list_conn = new QListWidget(this);
    list_conn->setObjectName(QStringLiteral("list_conn"));
    list_conn->setAccessibleName(T("Connections"));
    list_conn->setSelectionMode(QAbstractItemView::SingleSelection);
    list_conn->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_conn->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    sizeListBox(list_conn, 20, 15);

    auto makeField = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->installEventFilter(this);
        return e;
    };
    txt_name = makeField("txt_name");
    txt_address = makeField("txt_address");
    txt_port = makeField("txt_port");
    txt_port->setText(kDefaultPort);

    auto* fields = new QGridLayout;
    const std::pair<const char*, QLineEdit*> rows[] = {
        {N_("Name"), txt_name}, {N_("IP address"), txt_address}, {N_("Port"), txt_port}};
    int r = 0;
    for (const auto& [key, edit] : rows) {
        auto* label = new QLabel(T(key) + QLatin1Char(':'), this);
        label->setBuddy(edit);
        fields->addWidget(label, r, 0);
        fields->addWidget(edit, r, 1);
        ++r;
    }
    fields->setHorizontalSpacing(8);
    fields->setColumnMinimumWidth(1, fontMetrics().horizontalAdvance(QLatin1Char('0')) * 24);

    btn_new = makeButton(T("New"), "btn_new", this);
    btn_apply = makeButton(T("Apply"), "btn_apply", this);
    btn_remove = makeButton(T("Remove"), "btn_remove", this);
    btn_save = makeButton(T("Save"), "btn_save", this);
    btn_close = makeButton(T("Close"), "btn_close", this);
    btn_apply->setEnabled(false);
    btn_remove->setEnabled(false);

    auto* editRow = new QHBoxLayout;
    editRow->addWidget(btn_new);
    editRow->addWidget(btn_apply);
    editRow->addWidget(btn_remove);
    editRow->addStretch(1);

    auto* right = new QVBoxLayout;
    right->addLayout(fields);
    right->addSpacing(6);
    right->addLayout(editRow);
    right->addStretch(1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(btn_save);
    bottom->addWidget(btn_close);

    auto* grid = new QGridLayout(this);
    grid->addWidget(list_conn, 0, 0);
    grid->addLayout(right, 0, 1);
    grid->addLayout(bottom, 1, 0, 1, 2);
    grid->setHorizontalSpacing(12);
    // The user cannot resize the window; it takes the size of its content.
    grid->setSizeConstraint(QLayout::SetFixedSize);

    setTabOrder(list_conn, txt_name);
    setTabOrder(txt_name, txt_address);
    setTabOrder(txt_address, txt_port);
    setTabOrder(txt_port, btn_new);
    setTabOrder(btn_new, btn_apply);
    setTabOrder(btn_apply, btn_remove);
    setTabOrder(btn_remove, btn_save);
    setTabOrder(btn_save, btn_close);

    connect(list_conn, &QListWidget::itemSelectionChanged, this, &VarkoPlcList::evt_listconn);
    connect(btn_new, &QPushButton::clicked, this, &VarkoPlcList::evt_btnnew);
    connect(btn_apply, &QPushButton::clicked, this, &VarkoPlcList::evt_btnadd);
    // Return in a field applies the entry, as the button next to it would.
    for (QLineEdit* f : {txt_name, txt_address, txt_port})
        connect(f, &QLineEdit::returnPressed, this, [this] {
            evt_keypress();
            if (btn_apply->isEnabled()) btn_apply->click();
        });
    connect(btn_remove, &QPushButton::clicked, this, &VarkoPlcList::evt_btnremove);
    connect(btn_save, &QPushButton::clicked, this, &VarkoPlcList::evt_btnsave);
    connect(btn_close, &QPushButton::clicked, this, &VarkoPlcList::_checkclose);
}

bool VarkoPlcList::eventFilter(QObject* watched, QEvent* event) {
    // "Apply" follows key releases only; text changed by other means (a
    // paste with the mouse) leaves its state as it is.
    if (event->type() == QEvent::KeyRelease &&
        (watched == txt_name || watched == txt_address || watched == txt_port))
        evt_keypress();
    return QDialog::eventFilter(watched, event);
}

void VarkoPlcList::showEvent(QShowEvent* event) {
    CheckedCloseDialog::showEvent(event);
    // Once the dialog stands on the screen, so the box has it to sit on.
    if (tableUnreadable_ && !warned_) {
        warned_ = true;
        QTimer::singleShot(0, this, &VarkoPlcList::warnUnreadable);
    }
}

void VarkoPlcList::warnUnreadable() {
    const QString file = QDir::toNativeSeparators(savefile_connections());
    // Both names in one pass, so that a name holding "%2" stays as it is.
    const QString text =
        T("The connection table %1 cannot be read, so the list starts empty. "
          "Saving keeps the unreadable file as %2.")
            .arg(file, QDir::toNativeSeparators(unreadableCopyOf(savefile_connections())));
    Prompt::warning(this, T("Warning"), text);
}

void VarkoPlcList::build_listconn() {
    const QSignalBlocker block(list_conn);
    list_conn->clear();
    list_conn->addItems(sortedConnectionNames(_connections));
}

void VarkoPlcList::evt_keypress() {
    btn_apply->setEnabled(!txt_name->text().isEmpty() && !txt_address->text().isEmpty() &&
                          !txt_port->text().isEmpty());
}

QString VarkoPlcList::selectedName() const {
    const auto items = list_conn->selectedItems();
    return items.size() == 1 ? items.front()->text() : QString();
}

void VarkoPlcList::evt_listconn() {
    const auto items = list_conn->selectedItems();
    if (items.size() != 1) {
        btn_remove->setEnabled(false);
        return;
    }
    const QString name = items.front()->text();
    const auto it = _connections.find(name);
    if (it == _connections.end()) return;  // the list is always built from the table
    txt_name->setText(name);
    txt_address->setText(it->second.address);
    txt_port->setText(it->second.port);
    btn_apply->setEnabled(true);
    btn_remove->setEnabled(true);
}

void VarkoPlcList::evt_btnnew() {
    {
        const QSignalBlocker block(list_conn);
        list_conn->clearSelection();
        list_conn->setCurrentRow(-1);
    }
    evt_listconn();
    btn_apply->setEnabled(false);
    txt_address->clear();
    txt_name->clear();
    txt_port->setText(kDefaultPort);
}

void VarkoPlcList::evt_btnadd() {
    _connections[txt_name->text()] = Connection{txt_address->text(), txt_port->text()};
    build_listconn();
    evt_btnnew();
    changes = true;
}

void VarkoPlcList::evt_btnremove() {
    if (list_conn->selectedItems().size() != 1) return;
    const QString name = selectedName();
    const QString question =
        T("Do you really want to delete the selected connection '{0}'?").replace("{0}", name);
    const QPointer<VarkoPlcList> self(this);
    const bool yes = Prompt::askYesNo(this, T("Question"), question, Prompt::Button::Yes);
    if (!self || !yes) return;
    _connections.erase(name);
    build_listconn();
    evt_btnnew();
    changes = true;
}

bool VarkoPlcList::_saveappdata() {
    // The unreadable table goes aside first; if it cannot, nothing replaces it.
    if (tableUnreadable_) {
        if (!moveAsideUnreadable(savefile_connections())) return false;
        tableUnreadable_ = false;
    }
    if (!saveConnections(_connections)) return false;
    changes = false;
    return true;
}

void VarkoPlcList::evt_btnsave() {
    if (!_saveappdata()) {
        Prompt::error(this, T("Error"), T("Failed to save connections"));
        return;
    }
    const bool namesKnown = !namesUnknown_;
    namesUnknown_ = false;
    // Remembered settings of connections that are gone. A file that cannot
    // be written is not worth a message: the table itself is saved. After
    // an unreadable table nothing is known to be gone.
    if (namesKnown) {
        std::set<QString> keep;
        for (const auto& [name, conn] : _connections) keep.insert(name);
        DeviceDefaults::developer().prune(keep);
        DeviceDefaults::programpath().prune(keep);
    }

    const QPointer<VarkoPlcList> self(this);
    const bool close = Prompt::askYesNo(this, T("Information"),
                                        T("Successfully saved. \nDo you want to close this window?"),
                                        Prompt::Button::Yes);
    if (self && close) QDialog::accept();
}

}  // namespace gantrel
