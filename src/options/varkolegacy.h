#pragma once
// The options dialog of services before 0.6. Such services know fewer keys,
// have no access lists, and grant XML-RPC rights by one number, "xmlrpc",
// edited here as three stacked check boxes. It opens as every options dialog
// does (see ServiceOptionsDialog).

#include <QStringList>
#include <optional>

#include "options/serviceoptionsdialog.h"

class QCheckBox;

namespace gantrel {

namespace legacy {

class VarkoOption : public ServiceOptionsDialog {
    Q_OBJECT
public:
    VarkoOption(QWidget* parent, DeviceServicePtr xmlcli);

    // The loaded "xmlrpc": editing needs 3 or more.
    long long xmlmode() const { return xmlmode_; }

    bool _changesdone() const override;

private:
    void build() override;
    void _createwidgets();
    void _loadappdata();
    bool mayEdit() const { return xmlmode_ >= 3; }
    int xmlrpcSum() const;
    std::optional<bool> askSave() override;
    ServiceConfig edited() const override;
    void xmlrpcChanged() override { xmlmod_tail(); }
    void xmlmod_tail();
    void xmlmod2_tail();

    long long xmlmode_ = 0;
    QStringList files_;
    bool mrk_var_xmlmod2_ = false;
    bool mrk_var_xmlmod3_ = false;

    QCheckBox* ckb_xmlmod2_ = nullptr;
    QCheckBox* ckb_xmlmod3_ = nullptr;
};

}  // namespace legacy
}  // namespace gantrel
