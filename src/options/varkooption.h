#pragma once
// The options dialog of services from 0.6 on: shows the service's
// configuration, lets a client of access level 4 change it, and sends the
// whole configuration back. It opens as every options dialog does (see
// ServiceOptionsDialog): controls once the opening calls have answered.

#include <QPointer>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "options/aclmanager.h"
#include "options/mqttconfig.h"
#include "options/mqttmanager.h"
#include "options/serviceoptionsdialog.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace gantrel {

class NumberField;

class VarkoOption : public ServiceOptionsDialog {
    Q_OBJECT
public:
    VarkoOption(QWidget* parent, DeviceServicePtr xmlcli);
    ~VarkoOption() override;

    int xmlmodus() const { return xmlmodus_; }
    const MqttSettings& mqttSettings() const { return _dict_mqttsettings.settings(); }
    QString slaveAcl() const { return var_plcslaveacl_; }
    QString xmlrpcAcl() const { return var_xmlrpcacl_; }
    bool hasMqttRows() const { return mqttShown_; }

    // The sub-dialogs opened last, while they are alive.
    MqttManager* mqttDialog() const { return frm_mqttmgr_; }
    AclManager* slaveAclDialog() const { return frm_slaveacl_; }
    AclManager* xmlrpcAclDialog() const { return frm_xmlacl_; }

    bool _changesdone() const override;

private:
    // What the opening calls read, in their order.
    struct Opening {
        ServiceConfig config;
        int level = 0;
        QStringList files;
        bool slave = false;
        std::optional<bool> mqtt;
    };
    static Opening readOpening(DeviceService& service);
    ServiceConfig keep(Opening read);
    void build() override;
    void _createwidgets();
    void _loadappdata();
    bool mayEdit() const { return xmlmodus_ >= 4; }
    bool _checkvalues() override;
    std::optional<bool> askSave() override;
    ServiceConfig edited() const override;
    void state_replace_ios(int choice);
    void editMqtt();
    void editSlaveAcl();
    void editXmlrpcAcl();
    // Runs one access-list editor; a stored list the editor refuses is
    // reported and kept.
    void editAcl(QPointer<AclManager>& slot, int maxlevel, QString& text,
                 const std::vector<std::pair<int, QString>>& legend);
    void destroySubDialogs();

    int xmlmodus_ = 0;
    bool slaveRunning_ = false;
    std::optional<bool> mqttRunning_;
    bool mqttShown_ = false;
    QStringList files_;
    MqttConfig _dict_mqttsettings;
    QStringList replace_ios_options_;
    QString var_plcslaveacl_;
    QString var_xmlrpcacl_;

    QPointer<MqttManager> frm_mqttmgr_;
    QPointer<AclManager> frm_slaveacl_;
    QPointer<AclManager> frm_xmlacl_;

    NumberField* txt_autoreloaddelay_ = nullptr;
    QComboBox* opt_replace_ios_ = nullptr;
    QLineEdit* txt_replace_ios_ = nullptr;
    QCheckBox* ckb_plcworkdir_set_uid_ = nullptr;
    QPushButton* btn_slaveacl_ = nullptr;
    QCheckBox* ckb_mqtt_ = nullptr;
    QPushButton* btn_mqttsettings_ = nullptr;
    QPushButton* btn_xmlrpcacl_ = nullptr;
};

}  // namespace gantrel
