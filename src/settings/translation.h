#pragma once
// The translation lookup every text passes. Kept apart from the settings
// files (mytools.h) so that a window that only shows texts does not parse
// the stored-object types.

#include <QString>
#include <functional>
#include <optional>

namespace gantrel {

using TransFn = std::function<QString(const QString&)>;

// de_DE.UTF-8 -> "de", pt_BR -> "pt"; C, POSIX, empty or no underscore -> "en".
QString languageFromLocaleName(const QString& localeName);
// The locale name the platform reports for the user (LC_ALL, LC_MESSAGES, LANG
// on Linux; the regional settings on Windows).
QString userLocaleName();
// The lookup for `proglang`, or for the user's locale when absent. Without a
// catalog, or for a key the catalog lacks, the key comes back unchanged.
TransFn gettrans(const std::optional<QString>& proglang = std::nullopt);

// The process-wide lookup, settled once at start-up; identity until then.
void installTranslation(TransFn fn);
QString T(const char* key);
QString T(const QString& key);
// Marks a translation key where it is written down but passed to T() later,
// through a constant or a variable, so the catalog check finds it. Changes
// nothing at run time.
constexpr const char* N_(const char* key) { return key; }

}  // namespace gantrel
