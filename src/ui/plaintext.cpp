#include "ui/plaintext.h"

#include <QLabel>
#include <QWidget>

namespace gantrel {

QString plainWindowTitle(const QString& text) {
    QString out = text;
    // Qt shows a doubled mark as one mark.
    out.replace(QLatin1String("[*]"), QLatin1String("[*][*]"));
    return out;
}

void setPlainText(QLabel* label, const QString& text) {
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(label->textInteractionFlags() &
                                   ~(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard));
    label->setOpenExternalLinks(false);
    label->setText(text);
}

void setPlainWindowTitle(QWidget* window, const QString& text) {
    window->setWindowTitle(plainWindowTitle(text));
}

}  // namespace gantrel
