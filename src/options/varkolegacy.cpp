#include "options/varkolegacy.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "options/optionwidgets.h"
#include "settings/mytools.h"
#include "ui/prompt.h"

namespace gantrel::legacy {

namespace {

constexpr Flag kAutostart{"autostart", 1};
constexpr Flag kAutoreload{"autoreload", 1};
constexpr Flag kZeroOnExit{"zeroonexit", 0};
constexpr Flag kZeroOnError{"zeroonerror", 0};
constexpr Flag kPlcSlave{"plcslave", 0};
constexpr long long kPythonAbsent = 3;

}  // namespace

VarkoOption::VarkoOption(QWidget* parent, DeviceServicePtr xmlcli)
    : ServiceOptionsDialog(parent, std::move(xmlcli)) {
    setObjectName(QStringLiteral("varkolegacy"));
    const bool loaded = loadAll([this](DeviceService& service) {
        ServiceConfig config = readConfig(service);
        files_ = readFileList(service);
        // An unreadable level never enables editing.
        xmlmode_ = configNumber(config, "xmlrpc", 0).value_or(0);
        return config;
    });
    if (!loaded) return;
    _createwidgets();
    _loadappdata();
}

void VarkoOption::_createwidgets() {
    setWindowTitle(T("Varko Python PLC Options"));
    auto* main = new QVBoxLayout(this);
    main->setSizeConstraint(QLayout::SetFixedSize);  // not resizable

    // --- start / stop ---------------------------------------------------------------
    auto* grpStart = new QGroupBox(T("Start / Stop behavior"), this);
    auto* start = new QVBoxLayout(grpStart);
    ckb_autostart_ = makeCheckBox(T("Start program automatically"), "ckb_autostart", grpStart);
    ckb_autoreload_ = makeCheckBox(T("Restart program after exit"), "ckb_autoreload", grpStart);
    start->addWidget(ckb_autostart_);
    start->addWidget(ckb_autoreload_);
    start->addWidget(new QLabel(T("Set process image to NULL if program terminates..."), grpStart));
    ckb_zeroonexit_ = makeCheckBox(T("... successfully"), "ckb_zeroonexit", grpStart);
    ckb_zeroonerror_ = makeCheckBox(T("... with errors"), "ckb_zeroonerror", grpStart);
    start->addWidget(ckb_zeroonexit_);
    start->addWidget(ckb_zeroonerror_);
    main->addWidget(grpStart);

    // --- PLC program ----------------------------------------------------------------
    auto* grpProgram = new QGroupBox(T("PLC program"), this);
    auto* program = new QVBoxLayout(grpProgram);
    program->addWidget(new QLabel(T("Python version"), grpProgram));
    var_pythonversion_ = std::make_unique<PythonVersionChoice>(grpProgram);
    program->addLayout(var_pythonversion_->row());
    opt_plcprogram_ = new ProgramMenu(grpProgram);
    opt_plcprogram_->setObjectName(QStringLiteral("opt_plcprogram"));
    program->addWidget(buddyLabel(T("Python PLC program name"), opt_plcprogram_, grpProgram));
    program->addWidget(opt_plcprogram_, 0, Qt::AlignLeft);
    txt_plcarguments_ = makeLineEdit("txt_plcarguments", grpProgram);
    program->addWidget(buddyLabel(T("Program arguments"), txt_plcarguments_, grpProgram));
    program->addWidget(txt_plcarguments_);
    ckb_plcslave_ = makeCheckBox(T("Use Varko as PLC-Slave"), "ckb_plcslave", grpProgram);
    program->addWidget(ckb_plcslave_);
    main->addWidget(grpProgram);

    // --- XML-RPC server -------------------------------------------------------------
    auto* grpXml = new QGroupBox(T("XML-RPC server"), this);
    auto* xml = new QVBoxLayout(grpXml);
    ckb_xmlmod_ = makeCheckBox(T("Activate XML-RPC server on Varko"), "ckb_xmlmod", grpXml);
    ckb_xmlmod2_ = makeCheckBox(T("Allow download of Kestrix configuration and\nPLC programm"),
                                "ckb_xmlmod2", grpXml);
    ckb_xmlmod3_ = makeCheckBox(T("Allow upload of Kestrix configuration and\nPLC programm"),
                                "ckb_xmlmod3", grpXml);
    xml->addWidget(ckb_xmlmod_);
    xml->addWidget(ckb_xmlmod2_);
    xml->addWidget(ckb_xmlmod3_);
    xml->addWidget(new QLabel(T("XML-RPC server port"), grpXml));
    main->addWidget(grpXml);

    // --- save / close ---------------------------------------------------------------
    const SaveCloseRow buttons = addSaveCloseRow(this, main);
    btn_save_ = buttons.save;
    btn_close_ = buttons.close;

    const bool edit = mayEdit();
    var_pythonversion_->setEnabled(edit);
    for (QWidget* w : std::initializer_list<QWidget*>{
             ckb_autostart_, ckb_autoreload_, ckb_zeroonexit_, ckb_zeroonerror_, opt_plcprogram_,
             ckb_plcslave_, ckb_xmlmod_, ckb_xmlmod2_, ckb_xmlmod3_, btn_save_})
        w->setEnabled(edit);

    connect(ckb_xmlmod_, &QCheckBox::clicked, this, &VarkoOption::askxmlon);
    connect(ckb_xmlmod2_, &QCheckBox::clicked, this, &VarkoOption::xmlmod2_tail);
    connect(btn_save_, &QPushButton::clicked, this, &VarkoOption::_setappdata);
    connect(btn_close_, &QPushButton::clicked, this, &VarkoOption::_checkclose);
}

void VarkoOption::_loadappdata() {
    const ServiceConfig& dc = *this->dc();
    loadFlag(ckb_autostart_, dc, kAutostart);
    loadFlag(ckb_autoreload_, dc, kAutoreload);
    loadFlag(ckb_zeroonexit_, dc, kZeroOnExit);
    loadFlag(ckb_zeroonerror_, dc, kZeroOnError);
    var_pythonversion_->setValue(
        int(configNumber(dc, "pythonversion", kPythonAbsent).value_or(kPythonAbsent)));
    opt_plcprogram_->setPrograms(files_, configText(dc, "plcprogram", QStringLiteral("none.py")));
    txt_plcarguments_->setText(configText(dc, "plcarguments", QString()));
    loadFlag(ckb_plcslave_, dc, kPlcSlave);
    const long long n = xmlmode_;
    ckb_xmlmod_->setChecked(n >= 1);
    ckb_xmlmod2_->setChecked(n >= 2);
    ckb_xmlmod3_->setChecked(n >= 3);
    mrk_var_xmlmod2_ = ckb_xmlmod2_->isChecked();
    mrk_var_xmlmod3_ = ckb_xmlmod3_->isChecked();
}

void VarkoOption::xmlmod_tail() {
    if (ckb_xmlmod_->isChecked()) {
        ckb_xmlmod2_->setChecked(mrk_var_xmlmod2_);
        ckb_xmlmod2_->setEnabled(true);
    } else {
        mrk_var_xmlmod2_ = ckb_xmlmod2_->isChecked();
        ckb_xmlmod2_->setChecked(false);
        ckb_xmlmod2_->setEnabled(false);
    }
    xmlmod2_tail();
}

void VarkoOption::xmlmod2_tail() {
    if (ckb_xmlmod2_->isChecked()) {
        ckb_xmlmod3_->setChecked(mrk_var_xmlmod3_);
        ckb_xmlmod3_->setEnabled(true);
    } else {
        mrk_var_xmlmod3_ = ckb_xmlmod3_->isChecked();
        ckb_xmlmod3_->setChecked(false);
        ckb_xmlmod3_->setEnabled(false);
    }
}

void VarkoOption::askxmlon(bool) {
    if (confirmXmlrpcOff(ckb_xmlmod_, mrk_xmlmodask_)) xmlmod_tail();
}

int VarkoOption::xmlrpcSum() const {
    // A ticked box under an unticked one adds nothing.
    if (!ckb_xmlmod_->isChecked()) return 0;
    if (!ckb_xmlmod2_->isChecked()) return 1;
    return ckb_xmlmod3_->isChecked() ? 3 : 2;
}

bool VarkoOption::_changesdone() const {
    if (!dc()) return false;
    const ServiceConfig& dc = *this->dc();
    const std::pair<const QCheckBox*, const Flag*> flags[] = {
        {ckb_autostart_, &kAutostart},   {ckb_autoreload_, &kAutoreload},
        {ckb_zeroonexit_, &kZeroOnExit}, {ckb_zeroonerror_, &kZeroOnError},
        {ckb_plcslave_, &kPlcSlave}};
    for (const auto& [box, flag] : flags)
        if (flagDiffers(box, dc, *flag)) return true;
    if (opt_plcprogram_->program() != configText(dc, "plcprogram", QStringLiteral("none.py")))
        return true;
    if (txt_plcarguments_->text() != configText(dc, "plcarguments", QString())) return true;
    const auto python = configNumber(dc, "pythonversion", kPythonAbsent);
    if (!python || *python != var_pythonversion_->value()) return true;
    const long long n = configNumber(dc, "xmlrpc", 0).value_or(0);
    return ckb_xmlmod_->isChecked() != (n >= 1) || ckb_xmlmod2_->isChecked() != (n >= 2) ||
           ckb_xmlmod3_->isChecked() != (n >= 3);
}

ServiceConfig VarkoOption::edited() const {
    ServiceConfig c = *dc();
    setConfigValue(c, kAutostart.key, flagValue(ckb_autostart_));
    setConfigValue(c, kAutoreload.key, flagValue(ckb_autoreload_));
    setConfigValue(c, kZeroOnExit.key, flagValue(ckb_zeroonexit_));
    setConfigValue(c, kZeroOnError.key, flagValue(ckb_zeroonerror_));
    setConfigValue(c, "plcprogram", textValue(opt_plcprogram_->program()));
    setConfigValue(c, "plcarguments", textValue(txt_plcarguments_->text()));
    setConfigValue(c, "pythonversion", Value(var_pythonversion_->value()));
    setConfigValue(c, kPlcSlave.key, flagValue(ckb_plcslave_));
    setConfigValue(c, "xmlrpc", Value(xmlrpcSum()));
    return c;
}

std::optional<bool> VarkoOption::askSave() {
    // "yes" asks for immediate effect, "no" only stores the settings.
    const Prompt::Button answer = Prompt::askYesNoCancel(
        this, T("Question"),
        T("The settings are now saved on the Varko. \n\nShould the new settings take effect "
          "immediately? \nThis means a restart of the service and the PLC program!"));
    if (answer == Prompt::Button::Yes) return true;
    if (answer == Prompt::Button::No) return false;
    return std::nullopt;
}

}  // namespace gantrel::legacy
