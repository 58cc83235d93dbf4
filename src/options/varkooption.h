#pragma once
// The options dialog of services from 0.6 on: shows the service's
// configuration, lets a client of access level 4 change it, and sends the
// whole configuration back. Construction loads everything; when that fails
// the dialog reports it once, builds nothing and exec() returns at once.

#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

#include "options/aclmanager.h"
#include "options/mqttmanager.h"
#include "options/optionwidgets.h"
#include "options/serviceoptionsdialog.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace gantrel {


class VarkoOption : public ServiceOptionsDialog {
    Q_OBJECT
public:
    VarkoOption(QWidget* parent, DeviceServicePtr xmlcli);
    ~VarkoOption() override;

    int xmlmodus() const { return xmlmodus_; }
    const MqttSettings& mqttSettings() const { return _dict_mqttsettings; }
    QString slaveAcl() const { return var_plcslaveacl_; }
    QString xmlrpcAcl() const { return var_xmlrpcacl_; }
    bool hasMqttRows() const { return mqttShown_; }

    // The sub-dialogs opened last, while they are alive.
    MqttManager* mqttDialog() const { return frm_mqttmgr_; }
    AclManager* slaveAclDialog() const { return frm_slaveacl_; }
    AclManager* xmlrpcAclDialog() const { return frm_xmlacl_; }

    bool _changesdone() const override;

    // The keys of the working MQTT mapping with their defaults.
    static const MqttSettings& mqttDefaults();

private:
    ServiceConfig load(DeviceService& service);
    void _createwidgets();
    void _loadappdata();
    bool mayEdit() const { return xmlmodus_ >= 4; }
    bool _checkvalues() override;
    std::optional<bool> askSave() override;
    bool _changesdone_mqtt() const;
    ServiceConfig edited() const override;
    void state_replace_ios(int choice);
    void askxmlon(bool checked);
    void editMqtt();
    void editSlaveAcl();
    void editXmlrpcAcl();
    // Runs one access-list editor; false when the stored list was refused.
    void editAcl(QPointer<AclManager>& slot, int maxlevel, QString& text,
                 const std::vector<std::pair<int, QString>>& legend);
    void destroySubDialogs();

    int xmlmodus_ = 0;
    bool mrk_xmlmodask_ = false;
    bool slaveRunning_ = false;
    std::optional<bool> mqttRunning_;
    bool mqttShown_ = false;
    QStringList files_;
    MqttSettings _dict_mqttsettings;
    QStringList replace_ios_options_;
    QString var_plcslaveacl_;
    QString var_xmlrpcacl_;
    std::unique_ptr<PythonVersionChoice> var_pythonversion_;

    QPointer<MqttManager> frm_mqttmgr_;
    QPointer<AclManager> frm_slaveacl_;
    QPointer<AclManager> frm_xmlacl_;

    QCheckBox* ckb_autostart_ = nullptr;
    QCheckBox* ckb_autoreload_ = nullptr;
    QLineEdit* txt_autoreloaddelay_ = nullptr;
    QCheckBox* ckb_zeroonexit_ = nullptr;
    QCheckBox* ckb_zeroonerror_ = nullptr;
    QComboBox* opt_replace_ios_ = nullptr;
    QLineEdit* txt_replace_ios_ = nullptr;
    ProgramMenu* opt_plcprogram_ = nullptr;
    QLineEdit* txt_plcarguments_ = nullptr;
    QCheckBox* ckb_plcworkdir_set_uid_ = nullptr;
    QCheckBox* ckb_plcslave_ = nullptr;
    QPushButton* btn_slaveacl_ = nullptr;
    QCheckBox* ckb_mqtt_ = nullptr;
    QPushButton* btn_mqttsettings_ = nullptr;
    QCheckBox* ckb_xmlrpc_ = nullptr;
    QPushButton* btn_xmlrpcacl_ = nullptr;
    QPushButton* btn_save_ = nullptr;
    QPushButton* btn_close_ = nullptr;
};

}  // namespace gantrel
