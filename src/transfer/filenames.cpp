/*
 * Small helpers for local file names and saving: a name made fit as a file stem, a file chooser
 * filter, a file's folder, and a write that replaces a file whole.
 */
#include "transfer/filenames.h"

#include <QFileInfo>
#include <QSaveFile>

#include "settings/translation.h"

namespace gantrel {

QString safeStem(const QString& name) {
    QString out = name;
    for (QChar& c : out) {
        // Control characters, DEL and the listed characters each become '_'.
        if (c.unicode() < 0x20 || c == QChar(0x7f) || QStringLiteral("/\\:*?\"<>|").contains(c)) {
            c = QLatin1Char('_');
        }
    }
    // Only leading dots are replaced: "..cfg" becomes "__cfg".
    for (QChar& c : out) {
        if (c != QLatin1Char('.')) break;
        c = QLatin1Char('_');
    }
    return out.isEmpty() ? QStringLiteral("_") : out;
}

QString chooserFilter(const char* label, const char* patterns) {
    return QStringLiteral("%1 (%2);;%3 (*)")
        .arg(T(label), QString::fromLatin1(patterns), T("All files"));
}

QString folderOf(const QString& file) { return QFileInfo(file).absolutePath(); }

bool saveWhole(const QString& path, const QByteArray& data) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return false;
    }
    // The target is replaced only on a successful commit. A short write discards the temporary
    // copy.
    return file.commit();
}

}  // namespace gantrel
