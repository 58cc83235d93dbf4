/*
 * Helpers that keep device text from being read as markup, mnemonics or title marks, and cap its
 * length before Qt lays it out.
 */
#include "ui/plaintext.h"

#include <QLabel>
#include <QWidget>

namespace gantrel {

QString escapeMnemonic(QString text) { return text.replace(u'&', QStringLiteral("&&")); }

QString boundedText(const QString& text, int max) {
    if (text.size() <= max) return text;
    // One slot is kept for the ellipsis: max 5 on a longer text keeps 4 characters, or 3 when the
    // fourth is a high surrogate.
    int cut = max - 1;
    if (cut > 0 && text.at(cut - 1).isHighSurrogate()) --cut;
    return text.left(cut) + QChar(0x2026);
}

QString plainWindowTitle(const QString& text) {
    QString out = boundedText(text);
    // Qt shows a doubled mark as one mark.
    out.replace(QLatin1String("[*]"), QLatin1String("[*][*]"));
    return out;
}

void setPlainText(QLabel* label, const QString& text) {
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(label->textInteractionFlags() &
                                   ~(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard));
    label->setOpenExternalLinks(false);
    label->setText(boundedText(text));
}

void setPlainWindowTitle(QWidget* window, const QString& text) {
    window->setWindowTitle(plainWindowTitle(text));
}

}  // namespace gantrel
