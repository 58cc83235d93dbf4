/*
 * Options dialog for Varko services that read more than the legacy "xmlrpc" number. Opening reads
 * the configuration, access level, program files, slave state and, where the service has one, MQTT
 * publisher state on the connection's thread. keep() stores these on the window thread before
 * build() makes the widgets from them. Change detection and edited() compare and copy the loaded
 * configuration key by key. The MQTT and ACL sub-dialogs edit values held by this dialog: the MQTT
 * mapping in place, and the two ACL texts copied back after exec(). Nothing reaches the Varko
 * until Save.
 */
#include "options/varkooption.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "device/config.h"
#include "device/controller.h"
#include "options/aclmanager.h"
#include "options/numberfield.h"
#include "options/optionwidgets.h"
#include "settings/translation.h"
#include "ui/mnemonics.h"
#include "ui/prompt.h"
#include "settings/textfill.h"

namespace gantrel {

namespace {

// The combo's choices 1 and 2 stand for these two paths; the dynamic one is a bare file name.
const QString kStaticReplaceIos = QStringLiteral("/etc/sorbel/replace_ios.conf");
const QString kDynamicReplaceIos = QStringLiteral("replace_ios.conf");

constexpr Flag kWorkdirUid{"plcworkdir_set_uid", 0};
constexpr Flag kMqtt{"mqtt", 0};
constexpr Flag kXmlrpc{"xmlrpc", 0};
// Used both when loading and when comparing, so a missing key and a field showing 5 count as
// equal.
constexpr long long kDelayAbsent = 5;
// The range the restart delay's arrows step in; a typed value is sent as it
// stands.
constexpr int kDelayLowest = 5;
constexpr int kDelayHighest = 60;

// Maps a stored path to a combo index: empty gives 0, the static path 1, the bare dynamic name 2,
// and anything else 3, the own-path choice. For example, "/tmp/x.conf" gives 3, which unlocks the
// path field.
int replaceIosChoice(const QString& path) {
    if (path.isEmpty()) return 0;
    if (path == kStaticReplaceIos) return 1;
    if (path == kDynamicReplaceIos) return 2;
    return 3;
}

}  // namespace

VarkoOption::VarkoOption(QWidget* parent, DeviceServicePtr xmlcli)
    : ServiceOptionsDialog(parent, std::move(xmlcli)) {
    setObjectName(QStringLiteral("varkooption"));
    replace_ios_options_ = {T("Do not use replace io file"), T("Use static file from Sorbel"),
                            T("Use dynamic file from work directory"),
                            T("Give own path and filename")};
    // The shared pointer carries the read result from the connection thread into the closure that
    // runs on the window thread.
    startOpening([this](DeviceService& service) -> KeepOpening {
        // Read on the connection's thread; kept on the window's.
        auto read = std::make_shared<Opening>(readOpening(service));
        return [this, read] { return keep(std::move(*read)); };
    });
}

void VarkoOption::build() {
    _createwidgets();
    assignMnemonics(this);
    _loadappdata();
    connectCommonFields();
}

VarkoOption::~VarkoOption() { destroySubDialogs(); }

// A QPointer's data() is null once its dialog is gone, so deleting an already closed sub-dialog
// does nothing.
void VarkoOption::destroySubDialogs() {
    // The MQTT dialog edits a mapping of ours: it goes before we do.
    delete frm_mqttmgr_.data();
    delete frm_slaveacl_.data();
    delete frm_xmlacl_.data();
}

VarkoOption::Opening VarkoOption::readOpening(DeviceService& service) {
    // Everything is read before anything is kept: a failure part way leaves
    // the dialog unloaded, never half-built.
    Opening o;
    o.config = device::readConfig(service);
    o.level = device::accessLevel(service);
    o.files = fileNames(device::programFiles(service));
    o.slave = device::slaveRunning(service);
    // Only this call may fail without failing the opening. It leaves o.mqtt empty, which later
    // hides the MQTT rows.
    try {
        o.mqtt = device::mqttRunning(service);
    } catch (const CallError&) {
        // A service without an MQTT publisher; its rows are left out.
    }
    // The placeholder file is not a program; sorting gives the program list in alphabetical order.
    o.files.removeAll(QStringLiteral(".placeholder"));
    std::sort(o.files.begin(), o.files.end());
    return o;
}

ServiceConfig VarkoOption::keep(Opening read) {
    // Levels above 4, the highest XML-RPC ACL level offered in editXmlrpcAcl, are stored as 4. For
    // example, a read level of 7 becomes 4.
    xmlmodus_ = std::min(read.level, 4);
    files_ = std::move(read.files);
    slaveRunning_ = read.slave;
    mqttRunning_ = read.mqtt;
    return std::move(read.config);
}

void VarkoOption::_createwidgets() {
    QVBoxLayout* main = makeFrame("ckb_xmlrpc");
    CommonOptionFields& f = common();

    // --- start / stop ---------------------------------------------------------------
    auto* grpStart = new QGroupBox(T("Start / Stop behavior"), this);
    auto* start = new QGridLayout(grpStart);
    start->addWidget(f.ckb_autostart, 0, 0, 1, 2);
    start->addWidget(f.ckb_autoreload, 1, 0, 1, 2);
    txt_autoreloaddelay_ = new NumberField(grpStart);
    txt_autoreloaddelay_->setObjectName(QStringLiteral("txt_autoreloaddelay"));
    txt_autoreloaddelay_->setStepRange(kDelayLowest, kDelayHighest);
    txt_autoreloaddelay_->setWidthInChars(4);
    start->addWidget(buddyLabel(T("Restart after n seconds of delay"), txt_autoreloaddelay_,
                                grpStart),
                     2, 0);
    start->addWidget(txt_autoreloaddelay_, 2, 1, Qt::AlignLeft);
    start->addLayout(f.zeroOnEndRows(), 3, 0, 1, 2);
    opt_replace_ios_ = new QComboBox(grpStart);
    opt_replace_ios_->setObjectName(QStringLiteral("opt_replace_ios"));
    opt_replace_ios_->addItems(replace_ios_options_);
    opt_replace_ios_->setMinimumWidth(fieldWidth(opt_replace_ios_, 30));
    start->addWidget(buddyLabel(T("Replace IO file:"), opt_replace_ios_, grpStart), 4, 0);
    start->addWidget(opt_replace_ios_, 4, 1);
    txt_replace_ios_ = makeLineEdit("txt_replace_ios", grpStart);
    txt_replace_ios_->setAccessibleName(T("Replace IO file path"));
    start->addWidget(txt_replace_ios_, 5, 0, 1, 2);
    start->setColumnStretch(1, 1);
    main->addWidget(grpStart);

    // --- PLC program ----------------------------------------------------------------
    auto* grpProgram = new QGroupBox(T("PLC program"), this);
    auto* program = new QGridLayout(grpProgram);
    program->addWidget(new QLabel(T("Python version") + u':', grpProgram), 0, 0);
    program->addLayout(f.var_pythonversion.row(), 0, 1);
    program->addWidget(buddyLabel(T("Python PLC program name"), f.opt_plcprogram, grpProgram), 1,
                       0, 1, 2);
    program->addWidget(f.opt_plcprogram, 2, 0, 1, 2, Qt::AlignLeft);
    program->addWidget(buddyLabel(T("Program arguments:"), f.txt_plcarguments, grpProgram), 3, 0);
    program->addWidget(f.txt_plcarguments, 3, 1);
    ckb_plcworkdir_set_uid_ =
        makeCheckBox(T("Set write access to workdirectory"), "ckb_plcworkdir_set_uid", grpProgram);
    program->addWidget(ckb_plcworkdir_set_uid_, 4, 0, 1, 2);
    program->setColumnStretch(1, 1);
    main->addWidget(grpProgram);

    // --- services -------------------------------------------------------------------
    auto* grpServices = new QGroupBox(T("Sorbel server services"), this);
    auto* services = new QGridLayout(grpServices);
    int row = 0;
    btn_slaveacl_ = makeButton(T("Edit ACL"), "btn_slaveacl", grpServices);
    btn_slaveacl_->setAccessibleDescription(T("Use Varko as PLC-Slave"));
    services->addWidget(f.ckb_plcslave, row, 0);
    services->addWidget(btn_slaveacl_, row++, 1);
    services->addWidget(new QLabel(T("Varko-Slave service is:"), grpServices), row, 0);
    // Reads slaveRunning_, so keep() must have run before build().
    services->addWidget(serviceStateLabel(slaveRunning_, "lbl_slavestate", grpServices), row++, 1);
    // The box exists without its row as well: "mqtt" is loaded and written
    // back either way.
    ckb_mqtt_ = makeCheckBox(T("MQTT process image publisher"), "ckb_mqtt", grpServices);
    // Decided once here from what opening read; without the state the box stays hidden but still
    // carries the value.
    mqttShown_ = mqttRunning_.has_value();
    if (mqttShown_) {
        btn_mqttsettings_ = makeButton(T("Settings"), "btn_mqttsettings", grpServices);
        btn_mqttsettings_->setAccessibleDescription(T("MQTT process image publisher"));
        services->addWidget(ckb_mqtt_, row, 0);
        services->addWidget(btn_mqttsettings_, row++, 1);
        services->addWidget(new QLabel(T("MQTT publish service is:"), grpServices), row, 0);
        services->addWidget(serviceStateLabel(*mqttRunning_, "lbl_mqttstate", grpServices), row++,
                            1);
        connect(btn_mqttsettings_, &QPushButton::clicked, this, &VarkoOption::editMqtt);
    } else {
        ckb_mqtt_->hide();
    }
    btn_xmlrpcacl_ = makeButton(T("Edit ACL"), "btn_xmlrpcacl", grpServices);
    btn_xmlrpcacl_->setAccessibleDescription(T("Activate XML-RPC server on Varko"));
    services->addWidget(f.ckb_xmlrpc, row, 0);
    services->addWidget(btn_xmlrpcacl_, row++, 1);
    services->setColumnStretch(0, 1);
    main->addWidget(grpServices);

    f.addSaveCloseRow(main);

    // The path field is enabled here too, but _loadappdata runs later and narrows it to the
    // own-path choice.
    const bool edit = mayEdit();
    f.setEditable(edit);
    for (QWidget* w : std::initializer_list<QWidget*>{opt_replace_ios_, txt_replace_ios_,
                                                      ckb_plcworkdir_set_uid_, ckb_mqtt_})
        w->setEnabled(edit);

    // activated fires only on the user's choice, not on setCurrentIndex in _loadappdata, so
    // loading never overwrites the stored path.
    connect(opt_replace_ios_, &QComboBox::activated, this, &VarkoOption::state_replace_ios);
    connect(btn_slaveacl_, &QPushButton::clicked, this, &VarkoOption::editSlaveAcl);
    connect(btn_xmlrpcacl_, &QPushButton::clicked, this, &VarkoOption::editXmlrpcAcl);
}

void VarkoOption::_loadappdata() {
    const ServiceConfig& dc = *this->dc();
    common().load(dc, files_);
    txt_autoreloaddelay_->setText(
        configText(dc, "autoreloaddelay", QString::number(kDelayAbsent)));
    const QString replaceIos = configText(dc, "replace_ios", QString());
    txt_replace_ios_->setText(replaceIos);
    const int choice = replaceIosChoice(replaceIos);
    opt_replace_ios_->setCurrentIndex(choice);
    // Runs after _createwidgets, so this overrides the blanket enabling done there.
    txt_replace_ios_->setEnabled(mayEdit() && choice == 3);
    loadFlag(ckb_plcworkdir_set_uid_, dc, kWorkdirUid);
    // The ACL lists live as plain text members, edited only through editAcl and compared as text.
    var_plcslaveacl_ = configText(dc, "plcslaveacl", QString());
    loadFlag(ckb_mqtt_, dc, kMqtt);
    loadFlag(common().ckb_xmlrpc, dc, kXmlrpc);
    var_xmlrpcacl_ = configText(dc, "xmlrpcacl", QString());
    _dict_mqttsettings.load(dc);
}

void VarkoOption::state_replace_ios(int choice) {
    // Choice 3 starts from the dynamic file name and unlocks the field for the operator's own
    // path.
    static const QString paths[] = {QString(), kStaticReplaceIos, kDynamicReplaceIos,
                                    kDynamicReplaceIos};
    // Guards the table index, for example the -1 a combo reports with no current item.
    if (choice < 0 || choice > 3) return;
    txt_replace_ios_->setText(paths[choice]);
    txt_replace_ios_->setEnabled(mayEdit() && choice == 3);
}

bool VarkoOption::_changesdone() const {
    if (!dc()) return false;
    const ServiceConfig& dc = *this->dc();
    if (common().differs(dc)) return true;
    const std::pair<const QCheckBox*, const Flag*> flags[] = {
        {ckb_plcworkdir_set_uid_, &kWorkdirUid},
        {ckb_mqtt_, &kMqtt},
        {common().ckb_xmlrpc, &kXmlrpc}};
    for (const auto& [box, flag] : flags)
        if (flagDiffers(box, dc, *flag)) return true;

    // An unreadable field or stored value counts as a change, so Save goes on to _checkvalues,
    // which reports a bad field. For example, a field of "5" with the key missing compares equal.
    const auto delay = NumberField::wholeNumber(txt_autoreloaddelay_->text());
    const auto storedDelay = configNumber(dc, "autoreloaddelay", kDelayAbsent);
    if (!delay || !storedDelay || *delay != *storedDelay) return true;

    const std::pair<QString, QString> texts[] = {
        {txt_replace_ios_->text(), configText(dc, "replace_ios", QString())},
        {var_plcslaveacl_, configText(dc, "plcslaveacl", QString())},
        {var_xmlrpcacl_, configText(dc, "xmlrpcacl", QString())}};
    for (const auto& [now, stored] : texts)
        if (now != stored) return true;
    return _dict_mqttsettings.changed(dc);
}

bool VarkoOption::_checkvalues() {
    // Must pass before edited(), which dereferences digitsValue for the same text without a check.
    if (!digitsValue(txt_autoreloaddelay_->text())) {
        Prompt::error(this, T("Error"), T("The value of 'restart delay' ist not valid."));
        return false;
    }
    // The check yields the name of the first MQTT value that cannot be sent, or null when all can.
    // That name is translated into the message.
    if (const char* field = _dict_mqttsettings.unsendableField(*dc())) {
        Prompt::error(this, T("Error"), fillText(T("The value of '{0}' ist not valid."), {T(field)}));
        return false;
    }
    return true;
}

ServiceConfig VarkoOption::edited() const {
    // Every key of the table is written; keys we do not know stay as sent,
    // and so do MQTT values the operator left alone.
    const ServiceConfig& dc = *this->dc();
    ServiceConfig c = dc;
    common().write(c);
    // The delay goes out as the number digitsValue read; the arrows' step range does not limit it.
    setConfigValue(c, "autoreloaddelay", Value(*digitsValue(txt_autoreloaddelay_->text())));
    setConfigValue(c, "replace_ios", textValue(txt_replace_ios_->text()));
    setConfigValue(c, kWorkdirUid.key, flagValue(ckb_plcworkdir_set_uid_));
    setConfigValue(c, "plcslaveacl", textValue(var_plcslaveacl_));
    setConfigValue(c, kMqtt.key, flagValue(ckb_mqtt_));
    _dict_mqttsettings.write(dc, c);
    setConfigValue(c, kXmlrpc.key, flagValue(common().ckb_xmlrpc));
    setConfigValue(c, "xmlrpcacl", textValue(var_xmlrpcacl_));
    return c;
}

std::optional<bool> VarkoOption::askSave() {
    // This dialog always asks for the settings to take effect at once.
    if (!Prompt::askOkCancel(
            this, T("Question"),
            T("The settings will be set on the Varko now. \n\nIf you made changes on the 'PLC "
              "Program' section, your plc program will restart! \nACL changes and service "
              "settings are applied immediately.")))
        return std::nullopt;
    // The restart flag sent with this dialog's save is true in every case.
    return true;
}

// A previous MQTT dialog is deleted first, so at most one exists. self tells whether this dialog
// survived the modal exec() before its pointer is touched again.
void VarkoOption::editMqtt() {
    QPointer<VarkoOption> self(this);
    delete frm_mqttmgr_.data();
    frm_mqttmgr_ = new MqttManager(this, _dict_mqttsettings.settings(), !mayEdit());
    frm_mqttmgr_->exec();
    // The dialog edited our mapping in place; nothing to copy back.
    if (self) delete frm_mqttmgr_.data();
}

// slot is one of the member QPointers and text the matching ACL string. The sub-dialog gets a copy
// of text and changes it only after exec() returns with both dialogs alive.
void VarkoOption::editAcl(QPointer<AclManager>& slot, int maxlevel, QString& text,
                          const std::vector<std::pair<int, QString>>& legend) {
    QPointer<VarkoOption> self(this);
    delete slot.data();
    // Construction may throw, for example on a stored list the ACL dialog cannot read; the stored
    // text then stays untouched.
    try {
        slot = new AclManager(this, 0, maxlevel, text, !mayEdit());
    } catch (const std::exception& e) {
        // The stored list is kept as it is; the operator learns why it
        // cannot be edited here.
        Prompt::error(this, T("Error"),
                      fillText(T("The access list stored on the Varko can not be edited:\n{0}"),
                               {QString::fromUtf8(e.what())}));
        return;
    }
    slot->setAcltext(legend);
    slot->exec();
    // Either dialog may have been deleted during the modal exec(); then nothing is copied back.
    if (!self || !slot) return;
    // The edited text only marks a change; it is sent by edited() on the next save.
    text = slot->acl();
    delete slot.data();
}

void VarkoOption::editSlaveAcl() {
    // Levels 0 to 1 for the slave port, one legend line each.
    editAcl(frm_slaveacl_, 1, var_plcslaveacl_,
            {{0, T("read only")}, {1, T("read and write")}});
}

void VarkoOption::editXmlrpcAcl() {
    // Levels 0 to 4, the same 4 that keep() caps the read access level at; each line adds to the
    // one before.
    editAcl(frm_xmlacl_, 4, var_xmlrpcacl_,
            {{0, T("Start/Stop PLC program and read logs")},
             {1, T("+ read IOs in watch mode")},
             {2, T("+ read properties and download PLC program")},
             {3, T("+ upload PLC program")},
             {4, T("+ set properties")}});
}

}  // namespace gantrel
