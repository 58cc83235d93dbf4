/*
 * Builds push buttons that are neither default nor auto-default, and asks the quit question. The
 * answer counts as "yes" only if the dialog still exists after the modal box.
 */
#include "ui/buttons.h"

#include <QPointer>
#include <QPushButton>

#include "settings/translation.h"

namespace gantrel {

QPushButton* makeButton(const QString& text, const char* name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

bool confirmDiscard(QWidget* dialog, Prompt::Button defaultAnswer) {
    QPointer<QWidget> alive(dialog);
    const bool yes = Prompt::askYesNo(
        dialog, T("Question"), T("Do you really want to quit? \nUnsaved changes will be lost"),
        defaultAnswer);
    // The QPointer becomes null if the dialog was destroyed while the question waited. In that
    // case the answer counts as "no".
    return yes && alive;
}

}  // namespace gantrel
