/*
 * Holds the controls both options dialogs share, created as children of the dialog, together with
 * the code that moves them to and from a ServiceConfig. load, differs and write read the same keys
 * with the same fallbacks (the Flag constants, kPythonAbsent and kProgramAbsent). Loading the
 * XML-RPC switch is left to each dialog. Its switch-off question is shared by xmlrpcChangeKept and
 * xmlrpcSaveConfirmed through mrk_xmlmodask_, so once the operator answers "yes", neither asks
 * again.
 */
#include "options/commonfields.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <optional>

#include "settings/translation.h"
#include "ui/prompt.h"

namespace gantrel {

namespace {

constexpr Flag kAutostart{"autostart", 1};
constexpr Flag kAutoreload{"autoreload", 1};
constexpr Flag kZeroOnExit{"zeroonexit", 0};
constexpr Flag kZeroOnError{"zeroonerror", 0};
constexpr Flag kPlcSlave{"plcslave", 0};
// Fallback for pythonversion; load also uses it when configNumber yields no number.
constexpr long long kPythonAbsent = 3;
// The program shown and compared when plcprogram is absent.
const QString kProgramAbsent = QStringLiteral("none.py");

// True on "yes". The box is parented to `parent`, which may be gone after.
bool askSwitchOff(QWidget* parent) {
    return Prompt::askYesNo(
        parent, T("Question"),
        T("Are you sure you want to deactivate the XML-RPC server? You will NOT be able to "
          "access the Varko with this program."),
        Prompt::Button::No);
}

}  // namespace

CommonOptionFields::CommonOptionFields(QWidget* dialog, const char* xmlrpcName)
    : ckb_autostart(makeCheckBox(T("Start program automatically"), "ckb_autostart", dialog)),
      ckb_autoreload(makeCheckBox(T("Restart program after exit"), "ckb_autoreload", dialog)),
      ckb_zeroonexit(makeCheckBox(T("... successfully"), "ckb_zeroonexit", dialog)),
      ckb_zeroonerror(makeCheckBox(T("... with errors"), "ckb_zeroonerror", dialog)),
      var_pythonversion(dialog),
      opt_plcprogram(new ProgramMenu(dialog)),
      txt_plcarguments(makeLineEdit("txt_plcarguments", dialog)),
      ckb_plcslave(makeCheckBox(T("Use Varko as PLC-Slave"), "ckb_plcslave", dialog)),
      ckb_xmlrpc(makeCheckBox(T("Activate XML-RPC server on Varko"), xmlrpcName, dialog)),
      dialog_(dialog) {
    // The menu is built without a name, so it gets its object name here.
    opt_plcprogram->setObjectName(QStringLiteral("opt_plcprogram"));
}

QVBoxLayout* CommonOptionFields::zeroOnEndRows() const {
    auto* rows = new QVBoxLayout;
    rows->setContentsMargins(0, 0, 0, 0);
    rows->addWidget(new QLabel(T("Set process image to NULL if program terminates..."), dialog_));
    auto* boxes = new QVBoxLayout;
    boxes->setContentsMargins(20, 0, 0, 0);  // indented under their label
    boxes->addWidget(ckb_zeroonexit);
    boxes->addWidget(ckb_zeroonerror);
    rows->addLayout(boxes);
    return rows;
}

void CommonOptionFields::addSaveCloseRow(QBoxLayout* layout) {
    // Qualified because this member of the same name hides the namespace function.
    const SaveCloseRow buttons = gantrel::addSaveCloseRow(dialog_, layout);
    btn_save = buttons.save;
    btn_close = buttons.close;
}

void CommonOptionFields::load(const ServiceConfig& dc, const QStringList& programs) {
    loadFlag(ckb_autostart, dc, kAutostart);
    loadFlag(ckb_autoreload, dc, kAutoreload);
    loadFlag(ckb_zeroonexit, dc, kZeroOnExit);
    loadFlag(ckb_zeroonerror, dc, kZeroOnError);
    // value_or covers a stored value that configNumber cannot read as a number.
    var_pythonversion.setValue(
        int(configNumber(dc, "pythonversion", kPythonAbsent).value_or(kPythonAbsent)));
    opt_plcprogram->setPrograms(programs, configText(dc, "plcprogram", kProgramAbsent));
    txt_plcarguments->setText(configText(dc, "plcarguments", QString()));
    loadFlag(ckb_plcslave, dc, kPlcSlave);
}

bool CommonOptionFields::differs(const ServiceConfig& dc) const {
    const std::pair<const QCheckBox*, const Flag*> flags[] = {
        {ckb_autostart, &kAutostart},   {ckb_autoreload, &kAutoreload},
        {ckb_zeroonexit, &kZeroOnExit}, {ckb_zeroonerror, &kZeroOnError},
        {ckb_plcslave, &kPlcSlave}};
    for (const auto& [box, flag] : flags)
        if (flagDiffers(box, dc, *flag)) return true;
    if (opt_plcprogram->program() != configText(dc, "plcprogram", kProgramAbsent)) return true;
    if (txt_plcarguments->text() != configText(dc, "plcarguments", QString())) return true;
    const auto python = configNumber(dc, "pythonversion", kPythonAbsent);
    // When the stored value gives no number, the fields count as changed even though load showed
    // the fallback.
    return !python || *python != var_pythonversion.value();
}

void CommonOptionFields::write(ServiceConfig& c) const {
    setConfigValue(c, kAutostart.key, flagValue(ckb_autostart));
    setConfigValue(c, kAutoreload.key, flagValue(ckb_autoreload));
    setConfigValue(c, kZeroOnExit.key, flagValue(ckb_zeroonexit));
    setConfigValue(c, kZeroOnError.key, flagValue(ckb_zeroonerror));
    setConfigValue(c, "plcprogram", textValue(opt_plcprogram->program()));
    setConfigValue(c, "plcarguments", textValue(txt_plcarguments->text()));
    setConfigValue(c, "pythonversion", Value(var_pythonversion.value()));
    setConfigValue(c, kPlcSlave.key, flagValue(ckb_plcslave));
}

void CommonOptionFields::setEditable(bool on) {
    var_pythonversion.setEnabled(on);
    // txt_plcarguments and btn_close are not in the list and stay as they are.
    for (QWidget* w : std::initializer_list<QWidget*>{ckb_autostart, ckb_autoreload,
                                                      ckb_zeroonexit, ckb_zeroonerror,
                                                      opt_plcprogram, ckb_plcslave, ckb_xmlrpc,
                                                      btn_save})
        w->setEnabled(on);
}

bool CommonOptionFields::xmlrpcChangeKept() {
    // Ticking the switch on, or switching off after an earlier "yes", needs no question.
    if (ckb_xmlrpc->isChecked() || mrk_xmlmodask_) return true;
    // Undone as if it had not happened: nothing that follows the switch runs
    // for the change back.
    return confirmSwitchOff(true);
}

bool CommonOptionFields::xmlrpcSaveConfirmed(const ServiceConfig& dc, const ServiceConfig& toSend) {
    const Value* stored = configValue(dc, "xmlrpc");
    // Switching off means toSend reads 0 (an absent key reads 1) while the stored value is absent
    // or not 0. For example, stored 1 with 0 to send asks, but stored 0 with 0 to send does not.
    const bool switchesOff = configNumber(toSend, "xmlrpc", 1) == 0 &&
                             !(stored && numberOf(*stored) == 0);
    if (!switchesOff || mrk_xmlmodask_) return true;
    return confirmSwitchOff(false);
}

bool CommonOptionFields::confirmSwitchOff(bool quietly) {
    // The QPointer turns null if the box is deleted while the modal question runs.
    QPointer<QCheckBox> box(ckb_xmlrpc);
    const bool yes = askSwitchOff(box->window());
    // The fields die with their dialog: nothing of ours is touched unless
    // the box survived the question.
    if (!box) return false;
    // Remembers the answer: "yes" silences later questions, while "no" keeps asking next time.
    mrk_xmlmodask_ = yes;
    if (!yes) {
        std::optional<QSignalBlocker> quiet;
        // The blocker lives to the end of this block, so re-ticking sends no toggled signal and
        // nothing that follows a switch change runs for the change back.
        if (quietly) quiet.emplace(box.data());
        box->setChecked(true);
    }
    return yes;
}

}  // namespace gantrel
