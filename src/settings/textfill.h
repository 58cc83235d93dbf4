#pragma once
// Fills "{0}", "{1}", ... in one pass, so that text from the device or a
// file name that happens to contain a placeholder is shown as it is and
// never filled again. Every window fills its texts through this one.

#include <QString>
#include <QStringList>

namespace gantrel {

QString fillText(const QString& pattern, const QStringList& args);

}  // namespace gantrel
