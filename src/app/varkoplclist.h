#pragma once
// The connections dialog: edits a working copy of the connection table and
// writes it to connections.dat only on "Save". Saving also drops the
// remembered settings of connections that no longer exist.
//
// When connections.dat exists but cannot be read, the dialog says so once it
// is open and starts from an empty table; the first save moves the file
// aside to connections.dat.unreadable instead of losing it, and leaves the
// remembered settings alone, as the names they belong to are unknown.


#include "settings/mytools.h"
#include "ui/checkedclosedialog.h"

class QLineEdit;
class QListWidget;
class QPushButton;

namespace gantrel {

class VarkoPlcList : public CheckedCloseDialog {
    Q_OBJECT
public:
    explicit VarkoPlcList(QWidget* parent);

    // The working copy; the file is written only by a save.
    ConnectionTable _connections;
    // True after Apply or Remove, false again after a successful save.
    bool changes = false;

    void build_listconn();
    void evt_keypress();
    void evt_listconn();
    void evt_btnnew();
    void evt_btnadd();
    void evt_btnremove();
    void evt_btnsave();
    // Writes the working copy; clears `changes` on success.
    bool _saveappdata();

    // True while connections.dat is the unreadable file found on opening,
    // not yet moved aside by a save.
    bool tableUnreadable() const { return tableUnreadable_; }

protected:
    bool _changesdone() const override { return changes; }
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _createwidgets();
    QString selectedName() const;  // empty unless exactly one entry is selected
    void warnUnreadable();

    bool tableUnreadable_ = false;
    // Until the first successful save after an unreadable table: which
    // connections the remembered settings belong to is not known.
    bool namesUnknown_ = false;
    bool warned_ = false;

    QListWidget* list_conn = nullptr;
    QLineEdit* txt_name = nullptr;
    QLineEdit* txt_address = nullptr;
    QLineEdit* txt_port = nullptr;
    QPushButton* btn_new = nullptr;
    QPushButton* btn_apply = nullptr;
    QPushButton* btn_remove = nullptr;
    QPushButton* btn_save = nullptr;
    QPushButton* btn_close = nullptr;
};

}  // namespace gantrel
