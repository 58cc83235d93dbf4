#pragma once
// The one way a text gets its values: fills "{0}", "{1}", ... in one pass,
// so that text from the device that happens to contain a placeholder is
// shown as it is and never filled again. Placeholders without a value stay.

#include <QString>
#include <initializer_list>

namespace gantrel {

QString fillText(const QString& pattern, std::initializer_list<QString> args);

}  // namespace gantrel
