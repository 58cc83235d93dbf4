#pragma once
// The access-list editor: a modal dialog over the options dialog that shows
// one IP access list of the service and lets the operator add, change and
// remove entries. It works on its own list model and never talks to the
// service; the opener runs exec() and then takes acl() as the new list text.

#include <QString>
#include <array>
#include <map>
#include <utility>
#include <vector>

#include "options/shared/ipaclmanager.h"
#include "ui/checkedclosedialog.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class QVBoxLayout;

namespace gantrel {

class AclManager : public CheckedCloseDialog {
    Q_OBJECT
public:
    using Legend = std::vector<std::pair<int, QString>>;  // level -> text, in display order

    // Throws std::invalid_argument (from the list model) for levels or a list
    // text the model refuses; nothing is built then.
    AclManager(QWidget* parent, int minlevel, int maxlevel, const QString& acl = QString(),
               bool readonly = false);

    // The saved text: the initial list in rendered form, or the rendering at
    // the last "Save".
    QString acl() const { return saved_; }
    bool readonly() const { return readonly_; }

    // The level legend shown below the buttons. A repeated level keeps its
    // first place and takes the last text, as a mapping would.
    Legend acltext() const { return legend_; }
    void setAcltext(const Legend& legend);
    void setAcltext(const std::map<int, QString>& legend);

    // The list as currently edited (not yet saved).
    const IpAclManager& model() const { return model_; }

    bool _changesdone() const override;
    void _save();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Text edited in octet field `index`: a dot spreads it over the fields.
    void spreadAddress(int index, const QString& text);
    // One of this PC's addresses that `pattern` grants, or empty.
    QString ownAddressMatching(const QString& pattern, int level) const;
    void _createwidgets();
    void refillTree();
    void updateEntryButtons();
    void loadEntry();
    void removeEntry();
    void addEntry();
    void clearFields();
    int fieldIndex(QObject* object) const;

    IpAclManager model_;
    QString saved_;
    bool readonly_;
    Legend legend_;

    QTreeWidget* tree_ = nullptr;
    QPushButton* btn_load_ = nullptr;
    QPushButton* btn_remove_ = nullptr;
    std::array<QLineEdit*, 4> txt_ip_{};
    QSpinBox* var_level_ = nullptr;
    QPushButton* btn_add_ = nullptr;
    QPushButton* btn_clear_ = nullptr;
    QPushButton* btn_save_ = nullptr;
    QPushButton* btn_close_ = nullptr;
    QVBoxLayout* legendLayout_ = nullptr;
};

}  // namespace gantrel
