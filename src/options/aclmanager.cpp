/*
 * A modal editor for one IP access list, built around an IpAclManager model that holds the list
 * being edited and a saved_ text that holds its rendering at construction or at the last save; any
 * difference between the two counts as unsaved. Adding and removing never change entries one by
 * one: each rebuilds the whole list text and reloads it through model_.loadacl, after which
 * refillTree redraws the tree from the model. Tree items carry the raw pattern and level as item
 * data, which loadEntry and removeEntry read back. The four octet fields act as one address input
 * through spreadAddress and the event filter.
 */
#include "options/aclmanager.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "options/optionwidgets.h"
#include "settings/translation.h"
#include "ui/mnemonics.h"
#include "ui/asciinumbers.h"
#include "ui/prompt.h"
#include "settings/textfill.h"

namespace gantrel {

// model_ is declared before saved_, so it is built and checked first and saved_ takes its
// rendering rather than the raw `acl` argument.
AclManager::AclManager(QWidget* parent, int minlevel, int maxlevel, const QString& acl,
                       bool readonly)
    : CheckedCloseDialog(parent),
      // Builds and checks the list first: a refused list or level range
      // throws here, before a single widget exists.
      model_(minlevel, maxlevel, acl),
      saved_(model_.acl()),
      readonly_(readonly) {
    // Widgets are built after the members because their level range and disabled state come from
    // model_ and readonly_.
    _createwidgets();
    assignMnemonics(this);
    // Needs tree_ from _createwidgets; it fills the tree and sets the entry buttons for the empty
    // selection.
    refillTree();
}

void AclManager::_createwidgets() {
    setWindowTitle(T("IP access control list"));
    auto* main = new QVBoxLayout(this);
    main->setSizeConstraint(QLayout::SetFixedSize);  // not resizable

    // --- existing entries ----------------------------------------------------
    auto* grpList = new QGroupBox(T("Existing ACLs"), this);
    auto* listLayout = new QVBoxLayout(grpList);
    tree_ = new QTreeWidget(grpList);
    tree_->setObjectName(QStringLiteral("trv_acl"));
    tree_->setAccessibleName(T("Existing ACLs"));
    tree_->setColumnCount(2);
    tree_->setHeaderLabels({QString(), T("Access level")});
    tree_->setRootIsDecorated(false);
    tree_->setUniformRowHeights(true);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    tree_->header()->setStretchLastSection(false);
    tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    tree_->header()->setSectionResizeMode(1, QHeaderView::Fixed);
    // The pattern column takes the spare width while the level column stays at 100 pixels.
    tree_->setColumnWidth(1, 100);
    tree_->setMinimumWidth(320);
    tree_->setFixedHeight(QFontMetrics(tree_->font()).height() * 12);
    listLayout->addWidget(tree_);
    auto* listButtons = new QHBoxLayout;
    btn_load_ = makeButton(T("load entry"), "btn_loadentry", grpList);
    btn_remove_ = makeButton(T("remove entry"), "btn_removeentry", grpList);
    // Both stay off until a current item exists; updateEntryButtons enables them.
    btn_load_->setEnabled(false);
    btn_remove_->setEnabled(false);
    listButtons->addWidget(btn_load_);
    listButtons->addWidget(btn_remove_);
    listButtons->addStretch(1);
    listLayout->addLayout(listButtons);
    main->addWidget(grpList);

    // --- editing -------------------------------------------------------------
    auto* grpEdit = new QGroupBox(T("Edit access control list"), this);
    auto* editGrid = new QGridLayout(grpEdit);
    auto* addressLabel = new QLabel(T("IP address") + QStringLiteral(": "), grpEdit);
    editGrid->addWidget(addressLabel, 0, 0);
    auto* address = new QHBoxLayout;
    address->setSpacing(2);
    // Four octet fields with a dot label between each pair.
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            address->addWidget(new QLabel(QStringLiteral("."), grpEdit));
        auto* field = new QLineEdit(grpEdit);
        field->setObjectName(QStringLiteral("txt_ip%1").arg(i + 1));
        field->setFixedWidth(fieldWidth(field, 4));
        // Routes the field's key presses through eventFilter, which handles BackSpace in an empty
        // field.
        field->installEventFilter(this);
        address->addWidget(field);
        txt_ip_[i] = field;
        // textEdited fires only on edits by the user, not on setText, so the setText calls in
        // spreadAddress and loadEntry do not re-enter it; the captured `i` tells it which field
        // changed.
        connect(field, &QLineEdit::textEdited, this, [this, i](const QString& text) { spreadAddress(i, text); });
    }
    address->addStretch(1);
    editGrid->addLayout(address, 0, 1);
    // Its access key leads to the first of the four fields.
    addressLabel->setBuddy(txt_ip_[0]);

    auto* levelLabel = new QLabel(T("Access level") + QStringLiteral(": "), grpEdit);
    editGrid->addWidget(levelLabel, 1, 0);
    var_level_ = new QSpinBox(grpEdit);
    var_level_->setObjectName(QStringLiteral("var_level"));
    useAsciiDigits(var_level_);
    // The spin box cannot leave the model's level range, and the setValue calls in loadEntry and
    // clearFields are clamped to it.
    var_level_->setRange(model_.minlevel(), model_.maxlevel());
    var_level_->setValue(model_.minlevel());
    var_level_->setFixedWidth(fieldWidth(var_level_, 4) + 16);
    editGrid->addWidget(var_level_, 1, 1, Qt::AlignLeft);
    levelLabel->setBuddy(var_level_);

    auto* editButtons = new QHBoxLayout;
    btn_add_ = makeButton(T("add to list"), "btn_add", grpEdit);
    btn_clear_ = makeButton(T("clear"), "btn_clear", grpEdit);
    editButtons->addWidget(btn_add_);
    editButtons->addWidget(btn_clear_);
    editButtons->addStretch(1);
    editGrid->addLayout(editButtons, 2, 0, 1, 2);
    editGrid->setColumnStretch(1, 1);
    main->addWidget(grpEdit);

    // --- save / close --------------------------------------------------------
    const SaveCloseRow buttons = addSaveCloseRow(this, main);
    btn_save_ = buttons.save;
    btn_close_ = buttons.close;

    legendLayout_ = new QVBoxLayout;
    legendLayout_->setSpacing(2);
    main->addLayout(legendLayout_);

    // Read-only leaves Close enabled, and load/remove stay disabled because updateEntryButtons
    // returns before enabling them.
    if (readonly_) {
        for (QLineEdit* field : txt_ip_)
            field->setEnabled(false);
        var_level_->setEnabled(false);
        btn_add_->setEnabled(false);
        btn_clear_->setEnabled(false);
        btn_save_->setEnabled(false);
    }

    // Both signals lead to the same check of currentItem, so the buttons follow keyboard moves as
    // well as clicks.
    connect(tree_, &QTreeWidget::itemSelectionChanged, this, &AclManager::updateEntryButtons);
    connect(tree_, &QTreeWidget::currentItemChanged, this, &AclManager::updateEntryButtons);
    connect(btn_load_, &QPushButton::clicked, this, &AclManager::loadEntry);
    connect(btn_remove_, &QPushButton::clicked, this, &AclManager::removeEntry);
    connect(btn_add_, &QPushButton::clicked, this, &AclManager::addEntry);
    connect(btn_clear_, &QPushButton::clicked, this, &AclManager::clearFields);
    connect(btn_save_, &QPushButton::clicked, this, &AclManager::_save);
    connect(btn_close_, &QPushButton::clicked, this, &AclManager::_checkclose);

    txt_ip_[0]->setFocus();
}

// Merges repeated levels, then rebuilds the labels. Example: (1,a), (2,b), (1,c) becomes (1,c),
// (2,b), so level 1 keeps its first place and takes the last text.
void AclManager::setAcltext(const Legend& legend) {
    Legend copy;
    for (const auto& [level, text] : legend) {
        auto same = std::find_if(copy.begin(), copy.end(),
                                 [level = level](const auto& e) { return e.first == level; });
        if (same != copy.end())
            same->second = text;
        else
            copy.emplace_back(level, text);
    }
    legend_ = std::move(copy);

    // Removes every old legend label; an item that is not a widget gives a null widget(), which
    // delete ignores.
    while (QLayoutItem* item = legendLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto& [level, text] : legend_) {
        auto* label = new QLabel(T("Level") + QStringLiteral(" ") + QString::number(level) +
                                     QStringLiteral(": ") + text,
                                 this);
        label->setObjectName(QStringLiteral("lbl_level%1").arg(level));
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        legendLayout_->addWidget(label);
    }
}

void AclManager::setAcltext(const std::map<int, QString>& legend) {
    // A std::map has unique keys in ascending order, so this legend follows level order.
    setAcltext(Legend(legend.begin(), legend.end()));
}

bool AclManager::_changesdone() const {
    // Compares rendered texts, so an edit that brings the list back to its saved rendering counts
    // as no change.
    return model_.acl() != saved_;
}

void AclManager::_save() {
    // saved_ is updated before _checkclose, so the close check that follows finds nothing unsaved.
    saved_ = model_.acl();
    markSaved();
    _checkclose();
}

void AclManager::refillTree() {
    // clear() drops the current item too, which is why the buttons are rechecked at the end.
    tree_->clear();
    for (const auto& [pattern, level] : model_) {
        auto* item = new QTreeWidgetItem(tree_, {pattern, QString::number(level)});
        // The raw pattern and level are stored as item data, so loadEntry and removeEntry do not
        // parse the displayed text.
        item->setData(0, Qt::UserRole, pattern);
        item->setData(1, Qt::UserRole, level);
    }
    updateEntryButtons();
}

void AclManager::updateEntryButtons() {
    if (readonly_)
        return;
    const bool focused = tree_->currentItem() != nullptr;
    btn_load_->setEnabled(focused);
    btn_remove_->setEnabled(focused);
}

void AclManager::loadEntry() {
    const QTreeWidgetItem* item = tree_->currentItem();
    if (!item)
        return;
    // A pattern with fewer than four dot-separated parts leaves the remaining fields empty; parts
    // beyond the fourth are dropped.
    const QStringList octets = item->data(0, Qt::UserRole).toString().split(u'.');
    for (int i = 0; i < 4; ++i)
        txt_ip_[i]->setText(i < octets.size() ? octets[i] : QString());
    var_level_->setValue(item->data(1, Qt::UserRole).toInt());
}

void AclManager::removeEntry() {
    const QTreeWidgetItem* item = tree_->currentItem();
    if (!item)
        return;
    const QString pattern = item->data(0, Qt::UserRole).toString();
    const int level = item->data(1, Qt::UserRole).toInt();
    QString question = fillText(T("Do you really want to delete the following item? \n\nIP: {0} / Level: {1}"),
                                {pattern, QString::number(level)});
    // Removing what lets this PC in may lock the operator out of the service.
    if (const QString own = ownAddressMatching(pattern, level); !own.isEmpty())
        question += QStringLiteral("\n\n") +
                    fillText(T("This entry grants access to this PC ({0})."), {own});
    if (!Prompt::askYesNo(this, T("Question"), question, Prompt::Button::No))
        return;

    // Every entry whose pattern equals the removed one is left out, whatever its level, and the
    // rest are rebuilt as "pattern,level" joined by spaces.
    QStringList others;
    for (const auto& [other, otherLevel] : model_)
        if (other != pattern)
            others << other + u',' + QString::number(otherLevel);
    // The tree is redrawn from the model whether or not the reload was accepted.
    if (!model_.loadacl(others.join(u' ')))
        Prompt::error(this, T("Error"), T("Can not delete ACL! Check format."));
    refillTree();
}

void AclManager::addEntry() {
    // The level as it stands in the field: an emptied field is refused like
    // any other bad entry rather than silently taking the last valid level.
    const QString entry = QStringLiteral("%1.%2.%3.%4,%5")
                              .arg(txt_ip_[0]->text(), txt_ip_[1]->text(), txt_ip_[2]->text(),
                                   txt_ip_[3]->text(), var_level_->cleanText());
    if (!model_.loadacl((model_.acl() + u' ' + entry).trimmed())) {
        Prompt::error(this, T("Error"), T("Can not load new ACL! Check format."));
        return;
    }
    refillTree();
}

void AclManager::clearFields() {
    for (QLineEdit* field : txt_ip_)
        field->clear();
    // The level goes back to the lowest allowed.
    var_level_->setValue(model_.minlevel());
}

void AclManager::spreadAddress(int index, const QString& text) {
    // Without a dot the text stays where it was typed.
    if (!text.contains(u'.')) return;
    // A dot typed, or a whole address typed or pasted: each part goes to its
    // own field, replacing what stood there, and the cursor follows.
    const QStringList parts = text.split(u'.');
    int last = index;
    for (int k = 0; k < parts.size() && index + k < 4; ++k) {
        txt_ip_[index + k]->setText(parts[k]);
        last = index + k;
    }
    if (parts.size() > 1 && index + 1 < 4) last = std::max(last, index + 1);
    txt_ip_[last]->setFocus(Qt::OtherFocusReason);
    txt_ip_[last]->setCursorPosition(txt_ip_[last]->text().size());
}

QString AclManager::ownAddressMatching(const QString& pattern, int level) const {
    // A throwaway one-entry model with the same level range answers whether the pattern grants an
    // address; if it refuses the entry on its own, no warning is added.
    IpAclManager one(model_.minlevel(), model_.maxlevel());
    if (!one.loadacl(pattern + u',' + QString::number(level))) return {};
    for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
        // Only non-loopback IPv4 addresses are tried, and the first one granted a level of 0 or
        // more is returned.
        if (a.protocol() != QAbstractSocket::IPv4Protocol || a.isLoopback()) continue;
        if (one.get_acllevel(a.toString()) >= 0) return a.toString();
    }
    return {};
}

int AclManager::fieldIndex(QObject* object) const {
    for (int i = 0; i < 4; ++i)
        if (txt_ip_[i] == object)
            return i;
    return -1;
}

// Lets the operator type an address as usual, dots included, across the four
// octet fields, and step back with BackSpace.
bool AclManager::eventFilter(QObject* watched, QEvent* event) {
    const int index = fieldIndex(watched);
    // Objects other than the octet fields pass through unchanged.
    if (index < 0)
        return QDialog::eventFilter(watched, event);
    QLineEdit* field = txt_ip_[index];
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Only in an empty field past the first; BackSpace in a field with text, or in field 0,
        // edits as usual.
        if (key->key() == Qt::Key_Backspace && index > 0 && field->text().isEmpty()) {
            txt_ip_[index - 1]->setFocus(Qt::OtherFocusReason);
            return true;  // the key press deletes nothing in the previous field
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace gantrel
