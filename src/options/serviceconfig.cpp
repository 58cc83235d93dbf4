/*
 * Reads device configuration values defensively and reports load and save results. numberText is
 * the one text-to-number reader. numberOf dispatches on the value's type, and configNumber and
 * configText add the default for a missing key. The report functions log the error text to stderr
 * and show a prompt box.
 */
#include "options/serviceconfig.h"

#include <QWidget>
#include <cstdio>
#include <limits>

#include "settings/translation.h"
#include "ui/prompt.h"
#include "settings/textfill.h"

namespace gantrel {

namespace {

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

}  // namespace

// " -42 " trims to "-42": the sign is skipped, the rest is checked as ASCII digits, and the result
// is -42. A bare "+" or an empty text stops at i == size and gives nullopt. A digit run beyond 64
// bits fails toLongLong and gives nullopt too.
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

std::optional<long long> numberOf(const Value& value) {
    switch (value.type()) {
    case Value::Type::Int:
        return value.asInt();
    case Value::Type::Bool:
        return value.asBool() ? 1 : 0;
    case Value::Type::String:
        return numberText(QString::fromStdString(value.asString()));
    default:
        // Any other type, such as a float or nil, is no number.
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
    // A stored value that is neither text nor integer, such as a float, gives the empty text, not
    // `absent`.
    return QString();
}

std::optional<int> digitsValue(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    long long n = 0;
    for (QChar c : text) {
        if (!isAsciiDigit(c)) return std::nullopt;
        n = n * 10 + (c.unicode() - u'0');
        // The bound is checked after every digit, so n stays far inside long long. "2147483648"
        // gives nullopt, and "007" gives 7.
        if (n > std::numeric_limits<int>::max()) return std::nullopt;
    }
    return static_cast<int>(n);
}

QStringList fileNames(const std::vector<std::string>& names) {
    QStringList out;
    out.reserve(static_cast<qsizetype>(names.size()));
    for (const std::string& name : names) out << QString::fromStdString(name);
    return out;
}

SaveOutcome reportSave(QWidget* parent, JobResult<bool>& answer) {
    // Only a failed call yields Unknown, because the save may or may not have reached the device.
    if (!answer.ok()) {
        // Call errors name the method and the device, never the request.
        const QString why = QString::fromStdString(answer.error());
        std::fprintf(stderr, "gantrel: options: %s\n", why.toUtf8().constData());
        Prompt::error(parent, T("Error"),
                      fillText(T("The settings may not have been saved:\n{0}"), {why}));
        return SaveOutcome::Unknown;
    }
    if (answer.value()) return SaveOutcome::Saved;
    Prompt::error(parent, T("Error"),
                  T("The settings could not be saved. This can happen if values are wrong!"));
    // A false reply is a refusal by the service; nothing was stored.
    return SaveOutcome::Refused;
}

void reportLoadFailure(QWidget* parent, const std::string& error) {
    // The same text goes both to stderr and into the box, so a log keeps the reason after the box
    // is closed.
    const QString why = QString::fromStdString(error);
    std::fprintf(stderr, "gantrel: options: %s\n", why.toUtf8().constData());
    Prompt::error(parent, T("Error"),
                  fillText(T("The settings could not be read from the Varko:\n{0}"), {why}));
}

}  // namespace gantrel
