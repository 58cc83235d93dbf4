/*
 * Builders for the options dialogs' widgets, each parented to and named for the caller. The Flag
 * helpers map configuration numbers to check boxes through configNumber. PythonVersionChoice keeps
 * its version in value_, fed by its button group's toggles. ProgramMenu remembers the configured
 * program name for when no listed entry matches it.
 */
#include "options/optionwidgets.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QButtonGroup>
#include <limits>

#include "settings/translation.h"
#include "ui/prompt.h"
#include "settings/textfill.h"

namespace gantrel {

SaveCloseRow addSaveCloseRow(QWidget* dialog, QBoxLayout* layout) {
    auto* row = new QHBoxLayout;
    SaveCloseRow buttons{makeButton(T("Save"), "btn_save", dialog),
                         makeButton(T("Close"), "btn_close", dialog)};
    // The stretches on both sides keep the two buttons centred as the dialog widens.
    row->addStretch(1);
    row->addWidget(buttons.save);
    row->addWidget(buttons.close);
    row->addStretch(1);
    layout->addLayout(row);
    return buttons;
}

QCheckBox* makeCheckBox(const QString& text, const char* name, QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

QLineEdit* makeLineEdit(const char* name, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(QLatin1String(name));
    field->setMaxLength(std::numeric_limits<int>::max());
    return field;
}

int fieldWidth(const QWidget* widget, int chars) {
    return QFontMetrics(widget->font()).horizontalAdvance(QString(chars, u'0')) + 14;
}

QLabel* buddyLabel(const QString& text, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setBuddy(buddy);
    // The accessible name is the label's text without a trailing colon and blanks, so "Port:"
    // gives "Port".
    QString name = text;
    if (name.endsWith(u':')) name.chop(1);
    buddy->setAccessibleName(name.trimmed());
    return label;
}

QLabel* serviceStateLabel(bool running, const char* name, QWidget* parent) {
    auto* label = new QLabel(running ? T("running") : T("stopped"), parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(running ? QStringLiteral("color: green") : QStringLiteral("color: red"));
    return label;
}

void loadFlag(QCheckBox* box, const ServiceConfig& config, const Flag& flag) {
    // An absent key reads as flag.absent. A value that is no number gives nullopt, and value_or(0)
    // leaves the box unticked; a stored 2 ticks it.
    box->setChecked(configNumber(config, flag.key, flag.absent).value_or(0) != 0);
}

bool flagDiffers(const QCheckBox* box, const ServiceConfig& config, const Flag& flag) {
    const auto stored = configNumber(config, flag.key, flag.absent);
    // With a stored 2 and the box ticked, 2 != 1 counts as a change, so a save writes 1. A stored
    // non-number always counts as changed.
    return !stored || *stored != (box->isChecked() ? 1 : 0);
}

Value flagValue(const QCheckBox* box) { return Value(box->isChecked() ? 1 : 0); }

PythonVersionChoice::PythonVersionChoice(QWidget* parent)
    : python2_(new QRadioButton(T("Python2"), parent)),
      python3_(new QRadioButton(T("Python3"), parent)),
      row_(new QHBoxLayout) {
    python2_->setObjectName(QStringLiteral("rbn_python2"));
    python3_->setObjectName(QStringLiteral("rbn_python3"));
    auto* group = new QButtonGroup(parent);
    group->addButton(python2_, 2);
    group->addButton(python3_, 3);
    // The state, not the click: a screen reader's toggle changes it as well.
    QObject::connect(group, &QButtonGroup::idToggled, parent, [this](int id, bool checked) {
        // Only the toggle that turns a button on records its id (2 or 3); the matching toggle-off
        // of the other button is ignored.
        if (checked) value_ = id;
    });
    row_->addWidget(python2_);
    row_->addWidget(python3_);
    row_->addStretch(1);
}

void PythonVersionChoice::setValue(int version) {
    // value_ is set before the buttons, so a stored 5 stays value() until the operator picks a
    // button. A 2 or 3 is also recorded again through the idToggled handler.
    value_ = version;
    python2_->setChecked(version == 2);
    python3_->setChecked(version == 3);
}

void PythonVersionChoice::setEnabled(bool on) {
    python2_->setEnabled(on);
    python3_->setEnabled(on);
}

ProgramMenu::ProgramMenu(QWidget* parent) : QComboBox(parent) {
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Each index change reruns describe, so the accessible description follows the selection.
    connect(this, &QComboBox::currentIndexChanged, this, &ProgramMenu::describe);
}

void ProgramMenu::setPrograms(const QStringList& entries, const QString& configured) {
    // configured_ is set before clear(), because clearing changes the index and so calls describe,
    // which reads it.
    configured_ = configured;
    clear();
    addItems(entries.isEmpty() ? QStringList{QStringLiteral("none")} : entries);
    // findText gives -1 for a name not listed. For entries {"a.py"} and configured "b.py", index
    // -1 leaves no entry chosen, the face shows "b.py" as placeholder, and describe names it.
    const int at = findText(configured, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // A name the device does not list stands in the menu's face as its
    // placeholder, with no entry chosen.
    setPlaceholderText(configured);
    setCurrentIndex(at);
    // Called directly because setCurrentIndex emits nothing when the index is already the same.
    describe();
}

void ProgramMenu::describe() {
    setAccessibleDescription(currentIndex() < 0 && !configured_.isEmpty()
                                 ? fillText(T("Configured program, not listed on the Varko: {0}"),
                                            {configured_})
                                 : QString());
}

QString ProgramMenu::program() const {
    // With no entry chosen, the configured name is returned, so leaving the menu alone keeps it.
    return currentIndex() < 0 ? configured_ : currentText();
}

}  // namespace gantrel
