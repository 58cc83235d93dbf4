#include "options/shared/ipaclmanager.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <stdexcept>

namespace gantrel {

namespace {

const char* const kFormatError = "acl format ist not okay - 1.2.3.4,0 5.6.7.8,1";

// The longest entry the entry expression admits: four octets of three
// characters, three dots, a comma and the level digit.
constexpr qsizetype kMaxEntryLength = 4 * 3 + 3 + 1 + 1;

QRegularExpression anchored(const QString& pattern) {
    // No captures are needed; dropping them keeps PCRE2's work per match small.
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern),
                              QRegularExpression::DontCaptureOption);
}

// The address pattern as an expression: "." is a literal dot, "*" one to
// three digits, a digit itself.
QRegularExpression matchExpression(const QString& pattern) {
    QString rx;
    rx.reserve(pattern.size() * 4);
    for (QChar c : pattern) {
        if (c == u'.')
            rx += QStringLiteral("\\.");
        else if (c == u'*')
            rx += QStringLiteral("[0-9]{1,3}");
        else
            rx += c;  // the format check admits only ASCII digits here
    }
    return anchored(rx);
}

}  // namespace

IpAclManager::IpAclManager(int minlevel, int maxlevel, const std::optional<QString>& acl)
    : minlevel_(minlevel), maxlevel_(maxlevel) {
    if (minlevel < 0)
        throw std::invalid_argument("minlevel must be 0 or more");
    if (maxlevel > 9)
        throw std::invalid_argument("maxlevel maximum is 9");
    if (minlevel > maxlevel)
        throw std::invalid_argument("");

    const QString entry = QStringLiteral(R"(([\d\*]{1,3}\.){3}[\d\*]{1,3},[%1-%2])")
                              .arg(minlevel)
                              .arg(maxlevel);
    regexText_ = QStringLiteral("(") + entry + QStringLiteral(" ?)*");
    entry_ = anchored(entry);
    if (acl)
        setAcl(*acl);
}

bool IpAclManager::checkFormat(const QString& text) const {
    return parse(text).has_value();
}

// The whole-text expression "(entry ?)*" recurses once per repetition inside
// PCRE2 and gives up (reports no match) somewhere between 1 000 and 10 000
// entries. The walk below decides exactly the same language one entry at a
// time: the empty text, or entries separated by single spaces with at most
// one space after the last. Splitting at the spaces and matching every piece
// against the entry expression also refuses two entries that touch, which
// the whole-text expression alone would admit.
std::optional<IpAclManager::Entries> IpAclManager::parse(const QString& text) const {
    Entries parsed;
    if (text.isEmpty())
        return parsed;
    QStringView body(text);
    if (body.endsWith(u' '))
        body.chop(1);
    if (body.isEmpty())
        return std::nullopt;

    qsizetype start = 0;
    while (true) {
        qsizetype space = body.indexOf(u' ', start);
        QStringView piece = body.mid(start, space < 0 ? -1 : space - start);
        if (piece.isEmpty() || piece.size() > kMaxEntryLength)
            return std::nullopt;
        if (!entry_.match(piece).hasMatch())
            return std::nullopt;
        qsizetype comma = piece.indexOf(u',');
        // A later entry for the same pattern overrides an earlier one.
        parsed[piece.left(comma).toString()] = piece.at(comma + 1).digitValue();
        if (space < 0)
            break;
        start = space + 1;
    }
    return parsed;
}

void IpAclManager::replaceEntries(Entries entries) {
    std::vector<std::pair<QString, QRegularExpression>> matchers;
    matchers.reserve(entries.size());
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        matchers.emplace_back(it->first, matchExpression(it->first));
    entries_ = std::move(entries);
    matchers_ = std::move(matchers);
    cache_.clear();
}

QString IpAclManager::acl() const {
    QString out;
    for (const auto& [pattern, level] : entries_) {
        if (!out.isEmpty())
            out += u' ';
        out += pattern;
        out += u',';
        out += QString::number(level);
    }
    return out;
}

void IpAclManager::setAcl(const QString& text) {
    auto parsed = parse(text.trimmed());
    if (!parsed)
        throw std::invalid_argument(kFormatError);
    replaceEntries(std::move(*parsed));
}

bool IpAclManager::loadacl(const QString& text) {
    auto parsed = parse(text);
    if (!parsed)
        return false;
    replaceEntries(std::move(*parsed));
    return true;
}

int IpAclManager::get_acllevel(const QString& address) const {
    if (auto hit = cache_.find(address); hit != cache_.end())
        return hit->second;
    for (const auto& [pattern, expression] : matchers_) {
        if (expression.match(address).hasMatch()) {
            int level = entries_.at(pattern);
            cache_.emplace(address, level);
            return level;
        }
    }
    return -1;
}

bool IpAclManager::loadaclfile(const QString& filename) {
    QFile file(filename);
    if (QFileInfo(filename).isDir() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QStringList lines;
    while (!file.atEnd()) {
        QString line = QString::fromUtf8(file.readLine());
        if (qsizetype hash = line.indexOf(u'#'); hash >= 0)
            line.truncate(hash);
        line = line.trimmed();
        if (!line.isEmpty())
            lines << line;
    }
    if (file.error() != QFileDevice::NoError)
        return false;
    if (!loadacl(lines.join(u' ').trimmed()))
        return false;
    filename_ = filename;
    return true;
}

bool IpAclManager::writeaclfile(const std::optional<QString>& filename,
                                const std::optional<QString>& aclname) const {
    const QString target = filename ? *filename : filename_;
    if (target.isEmpty())
        return false;
    // Only an existing, writable file is replaced: the list files are set up
    // by whoever installs the service, never created from here.
    const QFileInfo info(target);
    if (!info.exists() || !info.isFile() || !info.isWritable())
        return false;

    QString text = QStringLiteral("# %1Access Control List (acl)\n")
                       .arg(aclname ? *aclname + u' ' : QString());
    text += QStringLiteral("# One entry per Line IPADRESS,LEVEL\n#\n");
    for (const auto& [pattern, level] : entries_)
        text += pattern + u',' + QString::number(level) + u'\n';

    // A crash or a full disk mid-write must not leave half a list behind; a
    // folder we may not create files in still gets the file rewritten.
    QSaveFile out(target);
    out.setDirectWriteFallback(true);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    const QByteArray bytes = text.toUtf8();
    if (out.write(bytes) != bytes.size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

}  // namespace gantrel
