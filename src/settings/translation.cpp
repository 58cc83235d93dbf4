#include "settings/translation.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <boost/locale.hpp>
#include <memory>
#include <string>

#include "settings/mytools.h"

namespace gantrel {

namespace {
TransFn& installed() {
    static TransFn fn;
    return fn;
}
}  // namespace

QString languageFromLocaleName(const QString& localeName) {
    int underscore = localeName.indexOf(QLatin1Char('_'));
    if (underscore <= 0) return QStringLiteral("en");
    return localeName.left(underscore);
}

QString userLocaleName() {
#ifdef Q_OS_LINUX
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        QString v = qEnvironmentVariable(var);
        if (!v.isEmpty()) return v;
    }
    return {};
#else
    return QLocale::system().name();
#endif
}

TransFn gettrans(const std::optional<QString>& proglang) {
    QString lang = proglang ? *proglang : languageFromLocaleName(userLocaleName());
    QString mo = addroot(QStringLiteral("locale/%1/LC_MESSAGES/gantrel.mo").arg(lang));
    if (lang.isEmpty() || !QFileInfo::exists(mo)) return [](const QString& key) { return key; };

    // The catalog's own root, which may be the data folder even when the
    // executable's folder has a locale folder for other languages.
    QDir localeDir = QFileInfo(mo).absoluteDir();  // <root>/locale/<lang>/LC_MESSAGES
    localeDir.cdUp();
    localeDir.cdUp();
    // Only the message catalog, and only for char: by default the generator
    // also builds every other facet (numbers, dates, collation ...) and
    // converts the catalog for each wide character type, twenty times the
    // work of the one lookup table the texts need.
    boost::locale::generator gen;
    gen.categories(boost::locale::message_facet);
    gen.characters(boost::locale::char_facet);
    gen.add_messages_path(QDir::toNativeSeparators(localeDir.absolutePath()).toStdString());
    gen.add_messages_domain("gantrel");
    auto loc = std::make_shared<std::locale>(gen(lang.toStdString() + ".UTF-8"));
    return [loc](const QString& key) {
        std::string k = key.toStdString();
        std::string t = boost::locale::translate(k).str(*loc);
        return t.empty() ? key : QString::fromStdString(t);
    };
}

void installTranslation(TransFn fn) { installed() = std::move(fn); }

QString T(const QString& key) {
    const TransFn& fn = installed();
    return fn ? fn(key) : key;
}
QString T(const char* key) { return T(QString::fromUtf8(key)); }

}  // namespace gantrel
