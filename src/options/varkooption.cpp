#include "options/varkooption.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "options/aclmanager.h"
#include "options/optionwidgets.h"
#include "settings/mytools.h"

namespace gantrel {

namespace {

const QString kStaticReplaceIos = QStringLiteral("/etc/sorbel/replace_ios.conf");
const QString kDynamicReplaceIos = QStringLiteral("replace_ios.conf");

constexpr Flag kAutostart{"autostart", 1};
constexpr Flag kAutoreload{"autoreload", 1};
constexpr Flag kZeroOnExit{"zeroonexit", 0};
constexpr Flag kZeroOnError{"zeroonerror", 0};
constexpr Flag kWorkdirUid{"plcworkdir_set_uid", 0};
constexpr Flag kPlcSlave{"plcslave", 0};
constexpr Flag kMqtt{"mqtt", 0};
constexpr Flag kXmlrpc{"xmlrpc", 0};
constexpr long long kDelayAbsent = 5;
constexpr long long kPythonAbsent = 3;

// The integer keys of the MQTT mapping, each with the field that edits it.
struct MqttNumber {
    const char* key;
    const char* field;
};
constexpr MqttNumber kMqttNumbers[] = {
    {"mqttsendinterval", "Publish all exported values every n seconds"},
    {"mqttsend_on_event", "Send exported values immediately on value change"},
    {"mqttwrite_outputs", "Allow MQTT to to set outputs on Varko"},
    {"mqttport", "Broker port"},
    {"mqtttls_set", "Use TLS"},
};

bool isMqttNumber(const QString& key) {
    return std::any_of(std::begin(kMqttNumbers), std::end(kMqttNumbers),
                       [&](const MqttNumber& n) { return key == QLatin1String(n.key); });
}

QVariant variantOf(const Value& value) {
    switch (value.type()) {
    case Value::Type::Int:
        return QVariant(qlonglong(value.asInt()));
    case Value::Type::Bool:
        return QVariant(value.asBool() ? 1 : 0);
    case Value::Type::String:
        return QVariant(QString::fromStdString(value.asString()));
    default:
        // Nothing a field can show; the value check refuses it for numbers.
        return QVariant(QString());
    }
}

std::optional<long long> variantNumber(const QVariant& v) {
    if (v.typeId() == QMetaType::QString) return numberOf(Value(v.toString().toStdString()));
    bool ok = false;
    const long long n = v.toLongLong(&ok);
    return ok ? std::optional<long long>(n) : std::nullopt;
}

// An MQTT number as it may be sent: digits only, within 32 bits.
std::optional<int> sendableNumber(const QVariant& v) {
    if (v.typeId() == QMetaType::QString) return digitsValue(v.toString());
    const auto n = variantNumber(v);
    if (!n || *n < 0 || *n > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(*n);
}

int replaceIosChoice(const QString& path) {
    if (path.isEmpty()) return 0;
    if (path == kStaticReplaceIos) return 1;
    if (path == kDynamicReplaceIos) return 2;
    return 3;
}

}  // namespace

const MqttSettings& VarkoOption::mqttDefaults() {
    static const MqttSettings defaults{
        {QStringLiteral("mqttbasetopic"), QStringLiteral("varko01")},
        {QStringLiteral("mqttclient_id"), QString()},
        {QStringLiteral("mqttbroker_address"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("mqttpassword"), QString()},
        {QStringLiteral("mqttport"), 1883},
        {QStringLiteral("mqttsend_on_event"), 0},
        {QStringLiteral("mqttsendinterval"), 30},
        {QStringLiteral("mqtttls_set"), 0},
        {QStringLiteral("mqttusername"), QString()},
        {QStringLiteral("mqttwrite_outputs"), 0},
    };
    return defaults;
}

VarkoOption::VarkoOption(QWidget* parent, DeviceServicePtr xmlcli)
    : ServiceOptionsDialog(parent, std::move(xmlcli)), _dict_mqttsettings(mqttDefaults()) {
    setObjectName(QStringLiteral("varkooption"));
    replace_ios_options_ = {T("Do not use replace io file"), T("Use static file from Sorbel"),
                            T("Use dynamic file from work directory"),
                            T("Give own path and filename")};
    if (!loadAll([this](DeviceService& service) { return load(service); })) return;
    _createwidgets();
    _loadappdata();
}

VarkoOption::~VarkoOption() { destroySubDialogs(); }

void VarkoOption::destroySubDialogs() {
    // The MQTT dialog edits a mapping of ours: it goes before we do.
    delete frm_mqttmgr_.data();
    delete frm_slaveacl_.data();
    delete frm_xmlacl_.data();
}

ServiceConfig VarkoOption::load(DeviceService& service) {
    // Everything is read before anything is kept: a failure part way leaves
    // the dialog unloaded, never half-built.
    ServiceConfig config = readConfig(service);
    const int level = service.call("xmlmodus").asInt32();
    QStringList files = readFileList(service);
    const bool slave = service.call("plcslaverunning").asBool();
    std::optional<bool> mqtt;
    try {
        mqtt = service.call("mqttrunning").asBool();
    } catch (const CallError&) {
        // A service without an MQTT publisher; its rows are left out.
    }
    files.removeAll(QStringLiteral(".placeholder"));
    std::sort(files.begin(), files.end());
    xmlmodus_ = std::min(level, 4);
    files_ = std::move(files);
    slaveRunning_ = slave;
    mqttRunning_ = mqtt;
    return config;
}

void VarkoOption::_createwidgets() {
    setWindowTitle(T("Varko Python PLC Options"));
    auto* main = new QVBoxLayout(this);
    main->setSizeConstraint(QLayout::SetFixedSize);  // not resizable
    const bool edit = mayEdit();

    // --- start / stop ---------------------------------------------------------------
    auto* grpStart = new QGroupBox(T("Start / Stop behavior"), this);
    auto* start = new QGridLayout(grpStart);
    ckb_autostart_ = makeCheckBox(T("Start program automatically"), "ckb_autostart", grpStart);
    start->addWidget(ckb_autostart_, 0, 0, 1, 2);
    ckb_autoreload_ = makeCheckBox(T("Restart program after exit"), "ckb_autoreload", grpStart);
    start->addWidget(ckb_autoreload_, 1, 0, 1, 2);
    txt_autoreloaddelay_ = makeLineEdit("txt_autoreloaddelay", grpStart);
    txt_autoreloaddelay_->setFixedWidth(fieldWidth(txt_autoreloaddelay_, 4));
    start->addWidget(buddyLabel(T("Restart after n seconds of delay"), txt_autoreloaddelay_,
                                grpStart),
                     2, 0);
    start->addWidget(txt_autoreloaddelay_, 2, 1, Qt::AlignLeft);
    auto* zeroLabel = new QLabel(T("Set process image to NULL if program terminates..."), grpStart);
    start->addWidget(zeroLabel, 3, 0, 1, 2);
    auto* zeroRows = new QVBoxLayout;
    zeroRows->setContentsMargins(20, 0, 0, 0);  // indented under their label
    ckb_zeroonexit_ = makeCheckBox(T("... successfully"), "ckb_zeroonexit", grpStart);
    ckb_zeroonerror_ = makeCheckBox(T("... with errors"), "ckb_zeroonerror", grpStart);
    zeroRows->addWidget(ckb_zeroonexit_);
    zeroRows->addWidget(ckb_zeroonerror_);
    start->addLayout(zeroRows, 4, 0, 1, 2);
    opt_replace_ios_ = new QComboBox(grpStart);
    opt_replace_ios_->setObjectName(QStringLiteral("opt_replace_ios"));
    opt_replace_ios_->addItems(replace_ios_options_);
    opt_replace_ios_->setMinimumWidth(fieldWidth(opt_replace_ios_, 30));
    start->addWidget(buddyLabel(T("Replace IO file:"), opt_replace_ios_, grpStart), 5, 0);
    start->addWidget(opt_replace_ios_, 5, 1);
    txt_replace_ios_ = makeLineEdit("txt_replace_ios", grpStart);
    txt_replace_ios_->setAccessibleName(T("Replace IO file path"));
    start->addWidget(txt_replace_ios_, 6, 0, 1, 2);
    start->setColumnStretch(1, 1);
    main->addWidget(grpStart);

    // --- PLC program ----------------------------------------------------------------
    auto* grpProgram = new QGroupBox(T("PLC program"), this);
    auto* program = new QGridLayout(grpProgram);
    var_pythonversion_ = std::make_unique<PythonVersionChoice>(grpProgram);
    auto* pythonLabel = new QLabel(T("Python version") + u':', grpProgram);
    program->addWidget(pythonLabel, 0, 0);
    program->addLayout(var_pythonversion_->row(), 0, 1);
    opt_plcprogram_ = new ProgramMenu(grpProgram);
    opt_plcprogram_->setObjectName(QStringLiteral("opt_plcprogram"));
    program->addWidget(buddyLabel(T("Python PLC program name"), opt_plcprogram_, grpProgram), 1,
                       0, 1, 2);
    program->addWidget(opt_plcprogram_, 2, 0, 1, 2, Qt::AlignLeft);
    txt_plcarguments_ = makeLineEdit("txt_plcarguments", grpProgram);
    program->addWidget(buddyLabel(T("Program arguments:"), txt_plcarguments_, grpProgram), 3, 0);
    program->addWidget(txt_plcarguments_, 3, 1);
    ckb_plcworkdir_set_uid_ =
        makeCheckBox(T("Set write access to workdirectory"), "ckb_plcworkdir_set_uid", grpProgram);
    program->addWidget(ckb_plcworkdir_set_uid_, 4, 0, 1, 2);
    program->setColumnStretch(1, 1);
    main->addWidget(grpProgram);

    // --- services -------------------------------------------------------------------
    auto* grpServices = new QGroupBox(T("Sorbel server services"), this);
    auto* services = new QGridLayout(grpServices);
    int row = 0;
    ckb_plcslave_ = makeCheckBox(T("Use Varko as PLC-Slave"), "ckb_plcslave", grpServices);
    btn_slaveacl_ = makeButton(T("Edit ACL"), "btn_slaveacl", grpServices);
    btn_slaveacl_->setAccessibleDescription(T("Use Varko as PLC-Slave"));
    services->addWidget(ckb_plcslave_, row, 0);
    services->addWidget(btn_slaveacl_, row++, 1);
    services->addWidget(new QLabel(T("Varko-Slave service is:"), grpServices), row, 0);
    services->addWidget(serviceStateLabel(slaveRunning_, "lbl_slavestate", grpServices), row++, 1);
    // The box exists without its row as well: "mqtt" is loaded and written
    // back either way.
    ckb_mqtt_ = makeCheckBox(T("MQTT process image publisher"), "ckb_mqtt", grpServices);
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
    ckb_xmlrpc_ = makeCheckBox(T("Activate XML-RPC server on Varko"), "ckb_xmlrpc", grpServices);
    btn_xmlrpcacl_ = makeButton(T("Edit ACL"), "btn_xmlrpcacl", grpServices);
    btn_xmlrpcacl_->setAccessibleDescription(T("Activate XML-RPC server on Varko"));
    services->addWidget(ckb_xmlrpc_, row, 0);
    services->addWidget(btn_xmlrpcacl_, row++, 1);
    services->setColumnStretch(0, 1);
    main->addWidget(grpServices);

    // --- save / close ---------------------------------------------------------------
    const SaveCloseRow buttons = addSaveCloseRow(this, main);
    btn_save_ = buttons.save;
    btn_close_ = buttons.close;

    var_pythonversion_->setEnabled(edit);
    for (QWidget* w : std::initializer_list<QWidget*>{
             ckb_autostart_, ckb_autoreload_, ckb_zeroonexit_, ckb_zeroonerror_, opt_replace_ios_,
             txt_replace_ios_, opt_plcprogram_,
             ckb_plcworkdir_set_uid_, ckb_plcslave_, ckb_mqtt_, ckb_xmlrpc_, btn_save_})
        w->setEnabled(edit);

    connect(opt_replace_ios_, &QComboBox::activated, this, &VarkoOption::state_replace_ios);
    connect(ckb_xmlrpc_, &QCheckBox::clicked, this, &VarkoOption::askxmlon);
    connect(btn_slaveacl_, &QPushButton::clicked, this, &VarkoOption::editSlaveAcl);
    connect(btn_xmlrpcacl_, &QPushButton::clicked, this, &VarkoOption::editXmlrpcAcl);
    connect(btn_save_, &QPushButton::clicked, this, &VarkoOption::_setappdata);
    connect(btn_close_, &QPushButton::clicked, this, &VarkoOption::_checkclose);
}

void VarkoOption::_loadappdata() {
    const ServiceConfig& dc = *this->dc();
    loadFlag(ckb_autostart_, dc, kAutostart);
    loadFlag(ckb_autoreload_, dc, kAutoreload);
    txt_autoreloaddelay_->setText(
        configText(dc, "autoreloaddelay", QString::number(kDelayAbsent)));
    loadFlag(ckb_zeroonexit_, dc, kZeroOnExit);
    loadFlag(ckb_zeroonerror_, dc, kZeroOnError);
    const QString replaceIos = configText(dc, "replace_ios", QString());
    txt_replace_ios_->setText(replaceIos);
    const int choice = replaceIosChoice(replaceIos);
    opt_replace_ios_->setCurrentIndex(choice);
    txt_replace_ios_->setEnabled(mayEdit() && choice == 3);

    var_pythonversion_->setValue(
        int(configNumber(dc, "pythonversion", kPythonAbsent).value_or(kPythonAbsent)));
    opt_plcprogram_->setPrograms(files_, configText(dc, "plcprogram", QStringLiteral("none.py")));
    txt_plcarguments_->setText(configText(dc, "plcarguments", QString()));
    loadFlag(ckb_plcworkdir_set_uid_, dc, kWorkdirUid);
    loadFlag(ckb_plcslave_, dc, kPlcSlave);
    var_plcslaveacl_ = configText(dc, "plcslaveacl", QString());
    loadFlag(ckb_mqtt_, dc, kMqtt);
    loadFlag(ckb_xmlrpc_, dc, kXmlrpc);
    var_xmlrpcacl_ = configText(dc, "xmlrpcacl", QString());
    for (auto& [key, value] : _dict_mqttsettings)
        if (const Value* stored = configValue(dc, key.toStdString())) value = variantOf(*stored);
}

void VarkoOption::state_replace_ios(int choice) {
    static const QString paths[] = {QString(), kStaticReplaceIos, kDynamicReplaceIos,
                                    kDynamicReplaceIos};
    if (choice < 0 || choice > 3) return;
    txt_replace_ios_->setText(paths[choice]);
    txt_replace_ios_->setEnabled(mayEdit() && choice == 3);
}

void VarkoOption::askxmlon(bool) { confirmXmlrpcOff(ckb_xmlrpc_, mrk_xmlmodask_); }

bool VarkoOption::_changesdone_mqtt() const {
    // Keys the service did not send stand for their defaults, so an edit of
    // them is a change like any other.
    const ServiceConfig& dc = *this->dc();
    for (const auto& [key, working] : _dict_mqttsettings) {
        const Value* stored = configValue(dc, key.toStdString());
        const QVariant before = stored ? variantOf(*stored) : mqttDefaults().at(key);
        if (isMqttNumber(key)) {
            const auto a = variantNumber(before);
            const auto b = variantNumber(working);
            if (a && b) {
                if (*a != *b) return true;
                continue;
            }
            if (a || b) return true;
        }
        if (before.toString() != working.toString()) return true;
    }
    return false;
}

bool VarkoOption::_changesdone() const {
    if (!dc()) return false;
    const ServiceConfig& dc = *this->dc();
    const std::pair<const QCheckBox*, const Flag*> flags[] = {
        {ckb_autostart_, &kAutostart},   {ckb_autoreload_, &kAutoreload},
        {ckb_zeroonexit_, &kZeroOnExit}, {ckb_zeroonerror_, &kZeroOnError},
        {ckb_plcworkdir_set_uid_, &kWorkdirUid}, {ckb_plcslave_, &kPlcSlave},
        {ckb_mqtt_, &kMqtt},             {ckb_xmlrpc_, &kXmlrpc}};
    for (const auto& [box, flag] : flags)
        if (flagDiffers(box, dc, *flag)) return true;

    const auto delay = MqttManager::wholeNumber(txt_autoreloaddelay_->text());
    const auto storedDelay = configNumber(dc, "autoreloaddelay", kDelayAbsent);
    if (!delay || !storedDelay || *delay != *storedDelay) return true;

    const std::pair<QString, QString> texts[] = {
        {txt_replace_ios_->text(), configText(dc, "replace_ios", QString())},
        {opt_plcprogram_->program(), configText(dc, "plcprogram", QStringLiteral("none.py"))},
        {txt_plcarguments_->text(), configText(dc, "plcarguments", QString())},
        {var_plcslaveacl_, configText(dc, "plcslaveacl", QString())},
        {var_xmlrpcacl_, configText(dc, "xmlrpcacl", QString())}};
    for (const auto& [now, stored] : texts)
        if (now != stored) return true;

    const auto python = configNumber(dc, "pythonversion", kPythonAbsent);
    if (!python || *python != var_pythonversion_->value()) return true;
    return _changesdone_mqtt();
}

bool VarkoOption::_checkvalues() {
    if (!digitsValue(txt_autoreloaddelay_->text())) {
        Prompt::error(this, T("Error"), T("The value of 'restart delay' ist not valid."));
        return false;
    }
    for (const MqttNumber& n : kMqttNumbers) {
        if (!sendableNumber(_dict_mqttsettings.at(QLatin1String(n.key)))) {
            Prompt::error(this, T("Error"),
                          fillText("The value of '{0}' ist not valid.", T(n.field)));
            return false;
        }
    }
    return true;
}

ServiceConfig VarkoOption::edited() const {
    // Every key of the table is written; keys we do not know stay as sent.
    ServiceConfig c = *dc();
    setConfigValue(c, kAutostart.key, flagValue(ckb_autostart_));
    setConfigValue(c, kAutoreload.key, flagValue(ckb_autoreload_));
    setConfigValue(c, "autoreloaddelay", Value(*digitsValue(txt_autoreloaddelay_->text())));
    setConfigValue(c, kZeroOnExit.key, flagValue(ckb_zeroonexit_));
    setConfigValue(c, kZeroOnError.key, flagValue(ckb_zeroonerror_));
    setConfigValue(c, "replace_ios", textValue(txt_replace_ios_->text()));
    setConfigValue(c, "plcprogram", textValue(opt_plcprogram_->program()));
    setConfigValue(c, "plcarguments", textValue(txt_plcarguments_->text()));
    setConfigValue(c, "pythonversion", Value(var_pythonversion_->value()));
    setConfigValue(c, kWorkdirUid.key, flagValue(ckb_plcworkdir_set_uid_));
    setConfigValue(c, kPlcSlave.key, flagValue(ckb_plcslave_));
    setConfigValue(c, "plcslaveacl", textValue(var_plcslaveacl_));
    setConfigValue(c, kMqtt.key, flagValue(ckb_mqtt_));
    for (const auto& [key, value] : _dict_mqttsettings) {
        if (isMqttNumber(key))
            setConfigValue(c, key.toStdString(), Value(*sendableNumber(value)));
        else
            setConfigValue(c, key.toStdString(), textValue(value.toString()));
    }
    setConfigValue(c, kXmlrpc.key, flagValue(ckb_xmlrpc_));
    setConfigValue(c, "xmlrpcacl", textValue(var_xmlrpcacl_));
    return c;
}

std::optional<bool> VarkoOption::askSave() {
    // This dialog always asks for the settings to take effect at once.
    if (!Prompt::askOkCancel(
            this, T("Question"),
            T("The settings will be set on the Varko now. \n\nIf you made changes on the 'PCL "
              "Program' section, your plc program will restart! \nACL changes and service "
              "settings are applied immediately.")))
        return std::nullopt;
    return true;
}

void VarkoOption::editMqtt() {
    QPointer<VarkoOption> self(this);
    delete frm_mqttmgr_.data();
    frm_mqttmgr_ = new MqttManager(this, _dict_mqttsettings, !mayEdit());
    frm_mqttmgr_->exec();
    // The dialog edited our mapping in place; nothing to copy back.
    if (self) delete frm_mqttmgr_.data();
}

void VarkoOption::editAcl(QPointer<AclManager>& slot, int maxlevel, QString& text,
                          const std::vector<std::pair<int, QString>>& legend) {
    QPointer<VarkoOption> self(this);
    delete slot.data();
    try {
        slot = new AclManager(this, 0, maxlevel, text, !mayEdit());
    } catch (const std::exception& e) {
        // The stored list is kept as it is; the operator learns why it
        // cannot be edited here.
        Prompt::error(this, T("Error"),
                      fillText("The access list stored on the Varko can not be edited:\n{0}",
                           QString::fromUtf8(e.what())));
        return;
    }
    slot->setAcltext(legend);
    slot->exec();
    if (!self || !slot) return;
    text = slot->acl();
    delete slot.data();
}

void VarkoOption::editSlaveAcl() {
    editAcl(frm_slaveacl_, 1, var_plcslaveacl_,
            {{0, T("read only")}, {1, T("read and write")}});
}

void VarkoOption::editXmlrpcAcl() {
    editAcl(frm_xmlacl_, 4, var_xmlrpcacl_,
            {{0, T("Start/Stop PLC program and read logs")},
             {1, T("+ read IOs in watch modus")},
             {2, T("+ read properties and download PLC program")},
             {3, T("+ upload PLC program")},
             {4, T("+ set properties")}});
}

}  // namespace gantrel
