#include "options/serviceconfig.h"

#include <QWidget>
#include <cstdio>
#include <limits>

#include "settings/translation.h"
#include "ui/prompt.h"

namespace gantrel {

namespace {

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

}  // namespace

std::optional<long long> numberText(const QString& raw) {
    const QString t = raw.trimmed();
    qsizetype i = 0;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) ++i;
    if (i == t.size()) return std::nullopt;
    for (qsizetype j = i; j < t.size(); ++j)
        if (!isAsciiDigit(t[j])) return std::nullopt;
    bool ok = false;
    const long long n = t.toLongLong(&ok, 10);
    return ok ? std::optional<long long>(n) : std::nullopt;
}

Value textValue(const QString& text) { return Value(text.toStdString()); }

QString fillText(const char* key, const QString& value) {
    QString text = T(key);
    text.replace(QStringLiteral("{0}"), value);
    return text;
}

const Value* configValue(const ServiceConfig& config, std::string_view key) {
    for (const auto& [name, value] : config)
        if (name == key) return &value;
    return nullptr;
}

std::optional<long long> numberOf(const Value& value) {
    switch (value.type()) {
    case Value::Type::Int:
        return value.asInt();
    case Value::Type::Bool:
        return value.asBool() ? 1 : 0;
    case Value::Type::String:
        return numberText(QString::fromStdString(value.asString()));
    default:
        return std::nullopt;
    }
}

std::optional<long long> configNumber(const ServiceConfig& config, std::string_view key,
                                      long long absent) {
    const Value* v = configValue(config, key);
    return v ? numberOf(*v) : std::optional<long long>(absent);
}

QString configText(const ServiceConfig& config, std::string_view key, const QString& absent) {
    const Value* v = configValue(config, key);
    if (!v) return absent;
    if (v->isString()) return QString::fromStdString(v->asString());
    if (v->isInt()) return QString::number(v->asInt());
    return QString();
}

void setConfigValue(ServiceConfig& config, std::string_view key, Value value) {
    for (auto& [name, stored] : config) {
        if (name == key) {
            stored = std::move(value);
            return;
        }
    }
    config.emplace_back(std::string(key), std::move(value));
}

std::optional<int> digitsValue(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    long long n = 0;
    for (QChar c : text) {
        if (!isAsciiDigit(c)) return std::nullopt;
        n = n * 10 + (c.unicode() - u'0');
        if (n > std::numeric_limits<int>::max()) return std::nullopt;
    }
    return static_cast<int>(n);
}

bool truthValue(const Value& reply) {
    if (reply.isBool()) return reply.asBool();
    if (reply.isInt()) return reply.asInt() != 0;
    throw ReplyError(std::string("unexpected reply: expected a truth value, got ") +
                     Value::typeName(reply.type()) + reply.originSuffix());
}

ServiceConfig readConfig(DeviceService& service) {
    return service.call("get_config").asStruct();
}

QStringList readFileList(DeviceService& service) {
    QStringList names;
    for (const std::string& name : service.call("get_filelist").asStringList())
        names << QString::fromStdString(name);
    return names;
}

SaveOutcome sendConfig(QWidget* parent, DeviceService& service, const ServiceConfig& config,
                       bool restart) {
    bool saved = false;
    try {
        saved = truthValue(service.call("set_config", {Value(config), Value(restart)}));
    } catch (const std::exception& e) {
        // Call errors name the method and the device, never the request.
        const QString why = QString::fromUtf8(e.what());
        std::fprintf(stderr, "gantrel: options: %s\n", why.toUtf8().constData());
        Prompt::error(parent, T("Error"),
                      fillText("The settings may not have been saved:\n{0}", why));
        return SaveOutcome::Unknown;
    }
    if (saved) return SaveOutcome::Saved;
    Prompt::error(parent, T("Error"),
                  T("The settings could not be saved. This can happen if values are wrong!"));
    return SaveOutcome::Refused;
}

void reportLoadFailure(QWidget* parent, const std::exception& error) {
    const QString why = QString::fromUtf8(error.what());
    std::fprintf(stderr, "gantrel: options: %s\n", why.toUtf8().constData());
    Prompt::error(parent, T("Error"),
                  fillText("The settings could not be read from the Varko:\n{0}", why));
}

}  // namespace gantrel
