#pragma once
// The fields both options dialogs edit alike: the start and stop flags, the
// Python version, the program with its arguments, the PLC-slave flag, the
// switch of the XML-RPC server, and "Save" and "Close". Each dialog lays them
// out its own way; loading, the change test, writing and enabling are here.

#include <QStringList>

#include "options/optionwidgets.h"
#include "options/serviceconfig.h"

class QBoxLayout;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace gantrel {

class CommonOptionFields {
public:
    // Makes the controls as children of `dialog`; the XML-RPC switch gets the
    // object name `xmlrpcName`. Nothing is laid out or connected here.
    CommonOptionFields(QWidget* dialog, const char* xmlrpcName);

    // The label "Set process image to NULL if program terminates..." with
    // the two boxes indented under it.
    QVBoxLayout* zeroOnEndRows() const;
    // Makes "Save" and "Close" and adds them as the dialog's last row.
    void addSaveCloseRow(QBoxLayout* layout);

    // Loads every field but the XML-RPC switch, whose value differs between
    // the dialogs. `programs` as the program menu lists them.
    void load(const ServiceConfig& dc, const QStringList& programs);
    // Whether a field but the XML-RPC switch differs from `dc`.
    bool differs(const ServiceConfig& dc) const;
    // Writes those fields over their keys.
    void write(ServiceConfig& config) const;
    // Enables the controls that change the configuration, the XML-RPC switch
    // and "Save" among them; the arguments and "Close" stay enabled.
    void setEditable(bool on);

    // Runs once after each change of the XML-RPC switch (from the event
    // loop, never inside the change itself). Switching the server off
    // asks once per dialog; "no" ticks the switch again quietly, as it was
    // before the change. True when the change stands; false after "no" or
    // when the dialog went away while the question was open.
    bool xmlrpcChangeKept();
    // Before a save that sends `toSend`: when it would switch the server off
    // over a stored value that is absent or not 0, asks unless the operator
    // confirmed it already. "no" ticks the switch again (an ordinary change,
    // which the dialog follows) and stops the save. False: do not save.
    bool xmlrpcSaveConfirmed(const ServiceConfig& dc, const ServiceConfig& toSend);

    QCheckBox* const ckb_autostart;
    QCheckBox* const ckb_autoreload;
    QCheckBox* const ckb_zeroonexit;
    QCheckBox* const ckb_zeroonerror;
    PythonVersionChoice var_pythonversion;
    ProgramMenu* const opt_plcprogram;
    QLineEdit* const txt_plcarguments;
    QCheckBox* const ckb_plcslave;
    QCheckBox* const ckb_xmlrpc;
    QPushButton* btn_save = nullptr;
    QPushButton* btn_close = nullptr;

private:
    // Asks; on "no" ticks the switch again, without a change notice when
    // `quietly`. False after "no" or when the switch went away meanwhile.
    bool confirmSwitchOff(bool quietly);

    QWidget* dialog_;
    bool mrk_xmlmodask_ = false;
};

}  // namespace gantrel
