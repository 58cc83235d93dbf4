#include "options/varkolegacy.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "device/config.h"
#include "options/optionwidgets.h"
#include "settings/translation.h"
#include "ui/mnemonics.h"
#include "ui/prompt.h"

namespace gantrel::legacy {

VarkoOption::VarkoOption(QWidget* parent, DeviceServicePtr xmlcli)
    : ServiceOptionsDialog(parent, std::move(xmlcli)) {
    setObjectName(QStringLiteral("varkolegacy"));
    startOpening([this](DeviceService& service) -> KeepOpening {
        // Read on the connection's thread; kept on the window's.
        auto config = std::make_shared<ServiceConfig>(device::readConfig(service));
        auto files = std::make_shared<QStringList>(fileNames(device::programFiles(service)));
        return [this, config, files] {
            files_ = std::move(*files);
            // An unreadable level never enables editing.
            xmlmode_ = configNumber(*config, "xmlrpc", 0).value_or(0);
            return std::move(*config);
        };
    });
}

void VarkoOption::build() {
    _createwidgets();
    assignMnemonics(this);
    _loadappdata();
    connectCommonFields();
    // The state change, not the click: a screen reader's toggle runs the
    // step as well, and one click runs it once.
    connect(ckb_xmlmod2_, &QCheckBox::toggled, this, &VarkoOption::xmlmod2_tail);
}

void VarkoOption::_createwidgets() {
    QVBoxLayout* main = makeFrame("ckb_xmlmod");
    CommonOptionFields& f = common();

    // --- start / stop ---------------------------------------------------------------
    auto* grpStart = new QGroupBox(T("Start / Stop behavior"), this);
    auto* start = new QVBoxLayout(grpStart);
    start->addWidget(f.ckb_autostart);
    start->addWidget(f.ckb_autoreload);
    start->addLayout(f.zeroOnEndRows());
    main->addWidget(grpStart);

    // --- PLC program ----------------------------------------------------------------
    auto* grpProgram = new QGroupBox(T("PLC program"), this);
    auto* program = new QVBoxLayout(grpProgram);
    program->addWidget(new QLabel(T("Python version"), grpProgram));
    program->addLayout(f.var_pythonversion.row());
    program->addWidget(buddyLabel(T("Python PLC program name"), f.opt_plcprogram, grpProgram));
    program->addWidget(f.opt_plcprogram, 0, Qt::AlignLeft);
    program->addWidget(buddyLabel(T("Program arguments"), f.txt_plcarguments, grpProgram));
    program->addWidget(f.txt_plcarguments);
    program->addWidget(f.ckb_plcslave);
    main->addWidget(grpProgram);

    // --- XML-RPC server -------------------------------------------------------------
    auto* grpXml = new QGroupBox(T("XML-RPC server"), this);
    auto* xml = new QVBoxLayout(grpXml);
    ckb_xmlmod2_ = makeCheckBox(T("Allow download of Kestrix configuration and\nPLC programm"),
                                "ckb_xmlmod2", grpXml);
    ckb_xmlmod3_ = makeCheckBox(T("Allow upload of Kestrix configuration and\nPLC programm"),
                                "ckb_xmlmod3", grpXml);
    xml->addWidget(f.ckb_xmlrpc);
    xml->addWidget(ckb_xmlmod2_);
    xml->addWidget(ckb_xmlmod3_);
    xml->addWidget(new QLabel(T("XML-RPC server port"), grpXml));
    main->addWidget(grpXml);

    f.addSaveCloseRow(main);

    const bool edit = mayEdit();
    f.setEditable(edit);
    ckb_xmlmod2_->setEnabled(edit);
    ckb_xmlmod3_->setEnabled(edit);
}

void VarkoOption::_loadappdata() {
    common().load(*dc(), files_);
    const long long n = xmlmode_;
    common().ckb_xmlrpc->setChecked(n >= 1);
    ckb_xmlmod2_->setChecked(n >= 2);
    ckb_xmlmod3_->setChecked(n >= 3);
    mrk_var_xmlmod2_ = ckb_xmlmod2_->isChecked();
    mrk_var_xmlmod3_ = ckb_xmlmod3_->isChecked();
}

namespace {

// A box under a ticked one takes back the state it had and is enabled; under
// an unticked one it remembers its state and is unticked and disabled.
void followAbove(bool aboveTicked, QCheckBox* box, bool& remembered) {
    if (aboveTicked) {
        box->setChecked(remembered);
    } else {
        remembered = box->isChecked();
        box->setChecked(false);
    }
    box->setEnabled(aboveTicked);
}

}  // namespace

void VarkoOption::xmlmod_tail() {
    {
        // The step sets the download box itself and runs the next step below
        // once, whether or not the box changed.
        const QSignalBlocker quiet(ckb_xmlmod2_);
        followAbove(common().ckb_xmlrpc->isChecked(), ckb_xmlmod2_, mrk_var_xmlmod2_);
    }
    xmlmod2_tail();
}

void VarkoOption::xmlmod2_tail() {
    followAbove(ckb_xmlmod2_->isChecked(), ckb_xmlmod3_, mrk_var_xmlmod3_);
}

int VarkoOption::xmlrpcSum() const {
    // A ticked box under an unticked one adds nothing.
    if (!common().ckb_xmlrpc->isChecked()) return 0;
    if (!ckb_xmlmod2_->isChecked()) return 1;
    return ckb_xmlmod3_->isChecked() ? 3 : 2;
}

bool VarkoOption::_changesdone() const {
    if (!dc()) return false;
    const ServiceConfig& dc = *this->dc();
    if (common().differs(dc)) return true;
    const long long n = configNumber(dc, "xmlrpc", 0).value_or(0);
    return common().ckb_xmlrpc->isChecked() != (n >= 1) || ckb_xmlmod2_->isChecked() != (n >= 2) ||
           ckb_xmlmod3_->isChecked() != (n >= 3);
}

ServiceConfig VarkoOption::edited() const {
    ServiceConfig c = *dc();
    common().write(c);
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
