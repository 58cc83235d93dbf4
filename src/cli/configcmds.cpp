// config get/set and acl show/add/remove: the options dialog's and the
// access-list editor's checks, with a flag where the dialog asks.

#include <QJsonArray>
#include <QJsonObject>

#include "cli/commands.h"
#include "cli/printer.h"
#include "device/config.h"
#include "device/configkeys.h"
#include "options/shared/ipaclmanager.h"
#include "settings/translation.h"

namespace gantrel::cli {

namespace {

// The levels passed to needLevel: reading settings or an access list asks for 2, writing them for
// 4.
constexpr int kConfigReadLevel = 2;
constexpr int kConfigWriteLevel = 4;
// Services before this keep a smaller set of settings (the legacy options).
const char* const kOptionsSince = "0.6";

// False only for a 0.x version with x below 6, e.g. 0.5.9 gives false while 0.6 and 1.2 give true;
// a version of fewer than two numbers counts as current.
bool currentOptions(const Session& s) {
    const auto& v = s.probe().version;
    return !(v.size() >= 2 && v[0] == 0 && v[1] < 6);
}

// Turns a stored value into JSON; the secret key shows "" when its stored value is an empty string
// and "(set)" for anything else, so its text never reaches the output.
QJsonValue shown(const std::string& key, const Value& v) {
    if (key == device::kSecretConfigKey) {
        // Never printed: only whether one is set.
        return v.isString() && v.asString().empty() ? QStringLiteral("") : QStringLiteral("(set)");
    }
    switch (v.type()) {
    case Value::Type::Int: return qint64(v.asInt());
    case Value::Type::Bool: return v.asBool();
    case Value::Type::String: return QString::fromStdString(v.asString());
    // Types without their own case fall back to the value's description text.
    default: return QString::fromStdString(v.describe());
    }
}

// JSON keeps numbers as doubles; they print as whole numbers because shown() stores only integers
// as numbers.
QString shownText(const QJsonValue& v) {
    if (v.isDouble()) return QString::number(qint64(v.toDouble()));
    if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return oneLine(v.toString());
}

// Sends the whole configuration with the changed keys; the service applies
// it at once, as the options dialog asks it to.
void save(Session& s, const device::ServiceConfig& config) {
    if (!device::writeConfig(s.service(), config, true))
        failed(T("The settings could not be saved. This can happen if values are wrong!"));
}

// --- config ---------------------------------------------------------------------------

void configGet(Session& s, const Invocation& inv, Outcome& out) {
    // With a KEY only that key is kept; a KEY the configuration lacks fails the controller's work
    // instead of printing an empty list.
    s.needLevel(kConfigReadLevel, QStringLiteral("config get"));
    const device::ServiceConfig config = device::readConfig(s.service());
    QJsonObject values;
    QStringList lines;
    for (const auto& [key, value] : config) {
        if (!inv.args.isEmpty() && QString::fromStdString(key) != inv.args[0]) continue;
        const QJsonValue v = shown(key, value);
        values.insert(QString::fromStdString(key), v);
        lines << QStringLiteral("  %1 = %2").arg(oneLine(QString::fromStdString(key)), shownText(v));
    }
    if (!inv.args.isEmpty() && values.isEmpty())
        failed(QStringLiteral("the configuration has no key %1").arg(inv.args[0]));
    out.fields.insert(QStringLiteral("config"), values);
    // Without KEY the line is a count followed by one line per setting; with KEY, values holds
    // exactly the matched key, since the empty case already failed above.
    out.line = inv.args.isEmpty() ? QStringLiteral("%1 settings\n").arg(values.size()) + lines.join('\n')
                                  : shownText(values.begin().value());
}

struct Setting {
    std::string key;
    Value value;
};

// Used by the check before any controller is asked and again by configSet, so a word that fails
// here never reaches a service; each value is converted by its key's own rules.
std::vector<Setting> parseSettings(const QStringList& args) {
    std::vector<Setting> out;
    for (const QString& a : args) {
        const qsizetype eq = a.indexOf(QLatin1Char('='));
        // eq <= 0 rejects both a missing '=' (indexOf gives -1) and an empty key ("=5" gives 0).
        if (eq <= 0) throw UsageError(QStringLiteral("'%1' is not KEY=VALUE").arg(a).toStdString());
        const std::string key = a.left(eq).toStdString();
        const device::ConfigKey* k = device::findConfigKey(key);
        if (!k) throw UsageError("config set: " + key + " is not a setting gantrelctl writes");
        std::string why;
        auto value = device::configValueOf(*k, a.mid(eq + 1).toStdString(), &why);
        if (!value) throw UsageError("config set: " + key + " " + why);
        out.push_back({key, std::move(*value)});
    }
    return out;
}

// A bad setting throws UsageError here, ending every target with exit code 2; xmlrpc=0 also needs
// the confirming flag.
void checkConfigSet(const Invocation& inv) {
    for (const Setting& s : parseSettings(inv.args)) {
        if (s.key == device::kXmlRpcKey && s.value == Value(0) &&
            !inv.has(QStringLiteral("--yes-i-will-lose-access"))) {
            throw UsageError(
                "config set xmlrpc=0 switches the XML-RPC server off: neither gantrelctl nor the "
                "desktop program can reach the controller afterwards; give "
                "--yes-i-will-lose-access to do it");
        }
    }
}

// Reads the whole current configuration, sets the given keys in the order typed, and sends it all
// back through save.
void configSet(Session& s, const Invocation& inv, Outcome& out) {
    s.needLevel(kConfigWriteLevel, QStringLiteral("config set"));
    s.needFeature(currentOptions(s), QStringLiteral("config set"), kOptionsSince);
    device::ServiceConfig config = device::readConfig(s.service());
    QJsonArray changed;
    for (Setting& setting : parseSettings(inv.args)) {
        changed.append(QString::fromStdString(setting.key));
        device::setConfigValue(config, setting.key, std::move(setting.value));
    }
    save(s, config);
    out.fields.insert(QStringLiteral("changed"), changed);
    out.line = T("Settings saved");
}

// --- acl ------------------------------------------------------------------------------

struct AclList {
    const char* word;  // as typed
    const char* key;   // in the configuration
};
// Maps the list word typed on the command line to the configuration key that stores the list.
const AclList kLists[] = {{"xmlrpc", "xmlrpcacl"}, {"slave", "plcslaveacl"}};

const AclList* findList(const QString& word) {
    for (const AclList& l : kLists) {
        if (word == QLatin1String(l.word)) return &l;
    }
    return nullptr;
}

void checkAcl(const Invocation& inv) {
    // value(0) gives an empty string when no word is there, which matches no list, so the error is
    // thrown.
    const AclList* list = findList(inv.args.value(0));
    if (!list) throw UsageError("acl: the list is xmlrpc or slave");
    const device::ConfigKey* key = device::findConfigKey(list->key);
    const bool add = inv.command == QLatin1String("acl add");
    for (const QString& entry : inv.args.mid(1)) {
        // An entry to add is a whole list of one; one to remove is a pattern.
        std::string why;
        // Appending ",0" gives a removal pattern a level, so the same list rules check it: PATTERN
        // is checked as PATTERN,0.
        const std::string text = add ? entry.toStdString() : (entry + QStringLiteral(",0")).toStdString();
        if (!device::configValueOf(*key, text, &why))
            throw UsageError(QStringLiteral("acl: '%1' ").arg(entry).toStdString() +
                             (add ? why : std::string("is not an address pattern")));
    }
}

// The stored list as the access-list model reads it.
IpAclManager storedList(const device::ServiceConfig& config, const AclList& list) {
    // An absent or non-string value reads as an empty list; the key's level range is passed to the
    // model, and text the model rejects fails the work, quoted on one line.
    const device::ConfigKey* key = device::findConfigKey(list.key);
    const Value* v = device::configValue(config, list.key);
    const QString text = v && v->isString() ? QString::fromStdString(v->asString()) : QString();
    try {
        return IpAclManager(key->minLevel, key->maxLevel, text);
    } catch (const std::invalid_argument&) {
        failed(QStringLiteral("the stored %1 list is not an access list: %2").arg(list.word, oneLine(text, 200)));
    }
}

// Writes the list twice: a JSON array of pattern/level objects, and a count followed by lines "
// PATTERN,LEVEL".
void putList(const IpAclManager& model, const AclList& list, Outcome& out) {
    QJsonArray entries;
    QStringList lines;
    for (const auto& [pattern, level] : model) {
        entries.append(QJsonObject{{QStringLiteral("pattern"), pattern}, {QStringLiteral("level"), level}});
        lines << QStringLiteral("  %1,%2").arg(pattern).arg(level);
    }
    out.fields.insert(QStringLiteral("list"), QLatin1String(list.word));
    out.fields.insert(QStringLiteral("entries"), entries);
    out.line = QStringLiteral("%1: %2 entries\n").arg(QLatin1String(list.word)).arg(model.size()) +
               lines.join(QLatin1Char('\n'));
}

void aclShow(Session& s, const Invocation& inv, Outcome& out) {
    s.needLevel(kConfigReadLevel, QStringLiteral("acl show"));
    // The dereference cannot fail: checkAcl already rejected any other list word.
    const AclList& list = *findList(inv.args[0]);
    putList(storedList(device::readConfig(s.service()), list), list, out);
}

void aclChange(Session& s, const Invocation& inv, Outcome& out) {
    const bool add = inv.command == QLatin1String("acl add");
    s.needLevel(kConfigWriteLevel, inv.command);
    s.needFeature(currentOptions(s), inv.command, kOptionsSince);
    const AclList& list = *findList(inv.args[0]);
    device::ServiceConfig config = device::readConfig(s.service());
    IpAclManager model = storedList(config, list);
    // A map from pattern to level, so an added pattern already listed takes its new level, removal
    // works by exact pattern, and the rewritten list comes out sorted by pattern.
    std::map<QString, int> entries(model.begin(), model.end());
    for (const QString& entry : inv.args.mid(1)) {
        if (add) {
            // Each added entry is parsed as a list of its own with the stored list's level range,
            // and every pattern it yields is set.
            const IpAclManager one(model.minlevel(), model.maxlevel(), entry);
            for (const auto& [pattern, level] : one) entries[pattern] = level;
        } else if (entries.erase(entry) == 0) {
            failed(QStringLiteral("the %1 list has no entry %2").arg(QLatin1String(list.word), entry));
        }
    }
    QStringList text;
    for (const auto& [pattern, level] : entries) text << QStringLiteral("%1,%2").arg(pattern).arg(level);
    // setAcl reparses the joined "PATTERN,LEVEL PATTERN,LEVEL" text, so the stored value is the
    // model's own form of it.
    model.setAcl(text.join(QLatin1Char(' ')));
    device::setConfigValue(config, list.key, Value(model.acl().toStdString()));
    save(s, config);
    putList(model, list, out);
}

}  // namespace

// Each shape gives name, synopsis and summary, then the least and most argument words (-1 for no
// limit) and its flags; the check, the work and the repeat flag follow.
void addConfigCommands(std::vector<Command>& t) {
    t.push_back({{QStringLiteral("config get"), QStringLiteral("config get [KEY]"),
                  QStringLiteral("the service's settings, or one of them (the MQTT password only as set)"),
                  0, 1, {}},
                 {}, configGet, {}});
    t.push_back({{QStringLiteral("config set"),
                  QStringLiteral("config set KEY=VALUE... [--yes-i-will-lose-access]"),
                  QStringLiteral("change settings with the options dialog's checks; the service "
                                 "applies them at once"),
                  1, -1, {QStringLiteral("--yes-i-will-lose-access")}},
                 checkConfigSet, configSet, {}});
    t.push_back({{QStringLiteral("acl show"), QStringLiteral("acl show xmlrpc|slave"),
                  QStringLiteral("the XML-RPC server's or the PLC-slave service's IP access list"),
                  1, 1, {}},
                 checkAcl, aclShow, {}});
    t.push_back({{QStringLiteral("acl add"), QStringLiteral("acl add xmlrpc|slave PATTERN,LEVEL..."),
                  QStringLiteral("add entries (a pattern already listed takes the new level)"),
                  2, -1, {}},
                 checkAcl, aclChange, {}});
    t.push_back({{QStringLiteral("acl remove"), QStringLiteral("acl remove xmlrpc|slave PATTERN..."),
                  QStringLiteral("remove entries by their pattern"), 2, -1, {}},
                 checkAcl, aclChange, {}});
}

}  // namespace gantrel::cli
