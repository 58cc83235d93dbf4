#pragma once
// Small widgets and builders the options dialogs share.

#include <QComboBox>
#include <QString>
#include <QStringList>

#include "options/serviceconfig.h"
#include "ui/buttons.h"

class QBoxLayout;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace gantrel {

// The centred "Save" and "Close" row at the foot of an editing dialog.
struct SaveCloseRow {
    QPushButton* save;
    QPushButton* close;
};
SaveCloseRow addSaveCloseRow(QWidget* dialog, QBoxLayout* layout);

QCheckBox* makeCheckBox(const QString& text, const char* name, QWidget* parent);

// A single-line field that takes texts of any length whole (a plain
// QLineEdit cuts them at 32 767 characters).
QLineEdit* makeLineEdit(const char* name, QWidget* parent);

// Room for `chars` digits plus the frame and text margins of a line edit.
int fieldWidth(const QWidget* widget, int chars);

// A label that names `buddy`, so screen readers announce the field by it.
QLabel* buddyLabel(const QString& text, QWidget* buddy, QWidget* parent);

// "running" in green or "stopped" in red.
QLabel* serviceStateLabel(bool running, const char* name, QWidget* parent);

// A flag of the configuration shown by a check box, with the value an absent
// key stands for. The box is ticked for any stored number but 0; it counts
// as unchanged only against a stored 1 (ticked) or 0 (unticked), as a save
// would write exactly those.
struct Flag {
    const char* key;
    long long absent;
};
void loadFlag(QCheckBox* box, const ServiceConfig& config, const Flag& flag);
bool flagDiffers(const QCheckBox* box, const ServiceConfig& config, const Flag& flag);
Value flagValue(const QCheckBox* box);

// The radio buttons "Python2" and "Python3", side by side, and the version
// they stand for. A stored version other than 2 or 3 selects neither and is
// kept until the operator picks one, by a click, a key or a screen reader.
class PythonVersionChoice {
public:
    explicit PythonVersionChoice(QWidget* parent);
    QBoxLayout* row() const { return row_; }
    int value() const { return value_; }
    void setValue(int version);
    void setEnabled(bool on);

private:
    QRadioButton* python2_;
    QRadioButton* python3_;
    QBoxLayout* row_;
    int value_ = 3;
};

// The menu of program files on the device. It shows the configured name
// even when the device does not list it; such a name is no entry of the
// menu, so it can be chosen back only by leaving the menu alone. It stands
// in the menu's face as its placeholder, which screen readers do not read,
// and in its accessible description, which they do.
class ProgramMenu : public QComboBox {
public:
    explicit ProgramMenu(QWidget* parent = nullptr);
    // `entries` as the menu lists them; an empty list gives the one entry
    // "none".
    void setPrograms(const QStringList& entries, const QString& configured);
    QString program() const;

private:
    void describe();

    QString configured_;
};

}  // namespace gantrel
