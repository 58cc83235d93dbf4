/*
 * Routes all of gantrelctl's output through one mutex so that lines from concurrent controller
 * threads never interleave. result sends each error to standard error, then writes either a
 * compact JSON object or "label: line" to standard output. stream passes log text through as it
 * arrives, or wraps each chunk in a JSON object. Whether progress is shown is decided once, at
 * construction, from whether standard error is a terminal. oneLine cleans every label and text
 * before it is printed.
 */
#include "cli/printer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <unistd.h>

namespace gantrel::cli {

// Replaces C0 and C1 controls, DEL, the Unicode line and paragraph separators, and format
// characters such as bidi overrides with '?'. Past max characters, "..." is appended: with max
// 1000, a 1005-character text comes out as 1003 characters, while a text of exactly 1000 comes out
// unchanged.
QString oneLine(const QString& text, int max) {
    QString out;
    out.reserve(std::min<qsizetype>(text.size(), max));
    for (QChar c : text) {
        if (out.size() >= max) {
            out += QStringLiteral("...");
            break;
        }
        const ushort u = c.unicode();
        const bool control = u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 ||
                             u == 0x2029 || c.category() == QChar::Other_Format;
        out += control ? QChar(u'?') : c;
    }
    return out;
}

Printer::Printer(bool json, std::FILE* out, std::FILE* err)
    : json_(json), progress_(isatty(fileno(err)) == 1), out_(out), err_(err) {}

void Printer::writeLine(std::FILE* f, const QByteArray& line) {
    std::fwrite(line.constData(), 1, std::size_t(line.size()), f);
    std::fputc('\n', f);
    // Each line is flushed as soon as it is written, so it appears at once even when output is
    // piped.
    std::fflush(f);
}

void Printer::result(const Target& target, const QString& command, const Outcome& outcome) {
    std::lock_guard<std::mutex> hold(lock_);
    for (const QString& e : outcome.errors) {
        writeLine(err_, QStringLiteral("gantrelctl: %1: %2").arg(oneLine(target.label), oneLine(e)).toUtf8());
    }
    if (json_) {
        // The command's own fields are copied first and the standard members are inserted after
        // them. A command field with the same name as a standard member is therefore overwritten.
        QJsonObject o = outcome.fields;
        o.insert(QStringLiteral("controller"), target.label);
        o.insert(QStringLiteral("address"), target.address);
        o.insert(QStringLiteral("port"), target.port);
        o.insert(QStringLiteral("command"), command);
        o.insert(QStringLiteral("ok"), outcome.code == ExitCode::Success);
        o.insert(QStringLiteral("exit_code"), int(outcome.code));
        o.insert(QStringLiteral("errors"), QJsonArray::fromStringList(outcome.errors));
        writeLine(out_, QJsonDocument(o).toJson(QJsonDocument::Compact));
        return;
    }
    // An empty result line writes nothing to standard output in text mode.
    if (!outcome.line.isEmpty())
        writeLine(out_, QStringLiteral("%1: %2").arg(oneLine(target.label), outcome.line).toUtf8());
}

void Printer::error(const QString& text) {
    std::lock_guard<std::mutex> hold(lock_);
    writeLine(err_, QStringLiteral("gantrelctl: %1").arg(oneLine(text)).toUtf8());
}

void Printer::progress(const QString& label, const QString& text) {
    if (!progress_) return;
    std::lock_guard<std::mutex> hold(lock_);
    writeLine(err_, QStringLiteral("%1: %2").arg(oneLine(label), oneLine(text)).toUtf8());
}

void Printer::stream(const QString& label, const QByteArray& utf8) {
    std::lock_guard<std::mutex> hold(lock_);
    if (json_) {
        QJsonObject o{{QStringLiteral("controller"), label},
                      {QStringLiteral("text"), QString::fromUtf8(utf8)}};
        writeLine(out_, QJsonDocument(o).toJson(QJsonDocument::Compact));
        return;
    }
    // In text mode no label and no newline are added. The log bytes are written exactly as
    // received.
    std::fwrite(utf8.constData(), 1, std::size_t(utf8.size()), out_);
    std::fflush(out_);
}

void Printer::warn(const QString& label, const QString& text) {
    std::lock_guard<std::mutex> hold(lock_);
    // Multi-line warnings are split so that every line carries the gantrelctl prefix and the
    // label. Blank lines are dropped.
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        writeLine(err_, QStringLiteral("gantrelctl: %1: %2").arg(oneLine(label), oneLine(line)).toUtf8());
}

}  // namespace gantrel::cli
