/*
 * Turns transfer errors, skipped members and send results into the translated texts the transfer
 * windows show. Every name taken from a file, archive or error passes through shownName, which
 * bounds its length and replaces invisible characters. Each name is then filled into a template
 * through fillText. refusalText and archiveRefusalText pick one template per Reason with a generic
 * one for the rest. The list texts share nameLines and listedNames, so a long list ends with a
 * count of the names not shown.
 */
#include "transfer/core/refusals.h"

#include <QLocale>
#include <algorithm>

#include "settings/textfill.h"
#include "settings/translation.h"

namespace gantrel {

namespace {

using Reason = TransferError::Reason;

// Characters of a name kept before the ellipsis is added.
constexpr int kMaxShownName = 300;

QString subjectOf(const TransferError& e) {
    return shownName(QString::fromStdString(e.subject()));
}

QString fill(const char* key, const QStringList& args) { return fillText(T(key), args); }

}  // namespace

QString sizeText(qint64 bytes) {
    // Number and unit stay on one line of the box.
    return QLocale().formattedDataSize(bytes, 0, QLocale::DataSizeIecFormat)
        .replace(QLatin1Char(' '), QChar(QChar::Nbsp));
}

QString shownName(const QString& name) {
    QString out;
    // Reserves at most the 300 kept characters plus one for the ellipsis.
    out.reserve(std::min<qsizetype>(name.size(), kMaxShownName + 1));
    for (const QChar c : name) {
        // The check comes before appending, so a name of exactly 300 characters is kept whole,
        // while a 301-character one becomes 300 characters plus the ellipsis.
        if (out.size() >= kMaxShownName) {
            out += QChar(0x2026);
            break;
        }
        const QChar::Category cat = c.category();
        // Controls, format characters such as direction marks, and line or paragraph separators
        // each become U+FFFD, so a name cannot hide, reorder or break the surrounding text.
        const bool hidden = cat == QChar::Other_Control || cat == QChar::Other_Format ||
                            cat == QChar::Separator_Line || cat == QChar::Separator_Paragraph;
        out += hidden ? QChar(QChar::ReplacementCharacter) : c;
    }
    return out;
}

QString refusalText(const TransferError& e) {
    const QString subject = subjectOf(e);
    // Reasons without their own case, Unreadable and Other among them, share the plain "can not be
    // read" text.
    switch (e.reason()) {
    case Reason::NotRegular:
        return fill(N_("The file {0} is not a regular file. Nothing was sent."), {subject});
    case Reason::TooLarge:
        return fill(N_("The file {0} is larger than the limit of {1}. Nothing was sent."),
                    {subject, sizeText(e.limit())});
    case Reason::UnsafeName:
        return fill(N_("The file {0} has a name that can not be used on the Varko. Nothing was "
                       "sent."),
                    {subject});
    case Reason::Outside:
        return fill(N_("The file {0} is not inside the watched folder. Nothing was sent."),
                    {subject});
    case Reason::FolderUnreadable:
        return fill(N_("The folder {0} can not be read completely. Nothing was sent."), {subject});
    case Reason::TooManyFolders:
        return fill(N_("The folder {0} holds more than {1} folders. Nothing was sent."),
                    {subject, QString::number(e.limit())});
    case Reason::OutOfMemory:
        return fill(N_("There is not enough memory to send the file {0}. Nothing was sent."),
                    {subject});
    case Reason::Changed:
        return fill(N_("The file {0} changed since it was checked. Nothing was sent."), {subject});
    default:
        return fill(N_("The file {0} can not be read. Nothing was sent."), {subject});
    }
}

QString archiveRefusalText(const QString& archive, const TransferError& e) {
    const QString name = shownName(archive);
    // The archive name comes from the caller, while subject, used only for TooLarge and
    // PathTooLong, is the member concerned; TooManyEntries and TooManyFolders share one text.
    switch (e.reason()) {
    case Reason::Damaged:
        return fill(N_("The archive {0} is damaged and can not be unpacked. Nothing was sent."),
                    {name});
    case Reason::TooLarge:
        return fill(N_("The archive {0} holds the file {1}, which is larger than the limit of "
                       "{2}. Nothing was sent."),
                    {name, subjectOf(e), sizeText(e.limit())});
    case Reason::TotalTooLarge:
        return fill(N_("The archive {0} unpacks to more than {1}. Nothing was sent."),
                    {name, sizeText(e.limit())});
    case Reason::TooManyEntries:
    case Reason::TooManyFolders:
        return fill(N_("The archive {0} holds more than {1} files and folders. Nothing was sent."),
                    {name, QString::number(e.limit())});
    case Reason::PathTooLong:
        return fill(N_("The archive {0} holds a path that is too long: {1}. Nothing was sent."),
                    {name, subjectOf(e)});
    case Reason::OutOfMemory:
        return fill(N_("There is not enough memory to unpack the archive {0}. Nothing was sent."),
                    {name});
    case Reason::Unreadable:
    case Reason::NotRegular:
        return fill(N_("The archive {0} can not be read. Nothing was sent."), {name});
    default:
        // Any other reason, WriteFailed among them, quotes what(), which already starts with the
        // subject when there is one, also passed through shownName.
        return fill(N_("The archive {0} could not be unpacked into a temporary folder: {1}. "
                       "Nothing was sent."),
                    {name, shownName(QString::fromStdString(e.what()))});
    }
}

QString noTemporaryFolderText(const QString& why) {
    return fill(N_("No temporary folder could be created: {0}. Nothing was sent."),
                {shownName(why)});
}

QString sendFailedText(const TransferError& e) {
    // Only Changed gets its own text; every other reason gets the combined one.
    if (e.reason() == Reason::Changed) {
        return fill(N_("The file {0} could not be sent: it changed since it was checked. The "
                       "files before it were sent."),
                    {subjectOf(e)});
    }
    return fill(N_("The file {0} could not be sent: it changed or can no longer be read. The "
                   "files before it were sent."),
                {subjectOf(e)});
}

namespace {

const char* skipReasonText(SkipReason why) {
    switch (why) {
    case SkipReason::UnsafeName:
        return N_("unsafe name");
    case SkipReason::Link:
        return N_("link");
    case SkipReason::Special:
        return N_("device, FIFO or socket");
    case SkipReason::InTheWay:
        return N_("a file, folder or link of that name is in the way");
    case SkipReason::VersionControl:
        return N_("version-control folder");
    case SkipReason::NotUtf8:
        return N_("a name that is not UTF-8 can not be used on the Varko");
    }
    // Reached only for a value outside the enumerators; it shows the same text as UnsafeName.
    return N_("unsafe name");
}

// The lines given, then how many of `total` were not given.
QString nameLines(const QStringList& lines, int total) {
    // `total` is the count before truncation: with 30 lines and a total of 45, a line "... and 15
    // more." follows.
    QString text = lines.join(QLatin1Char('\n'));
    if (total > lines.size()) {
        text += QLatin1Char('\n') + fill(N_("... and {0} more."),
                                         {QString::number(total - lines.size())});
    }
    return text;
}

// Caps listedNames only; reasonLines lists every name it is given.
constexpr int kMaxListedFiles = 30;

// "name (reason)" a line.
QStringList reasonLines(const QStringList& names, const QList<SkipReason>& reasons) {
    QStringList lines;
    for (int i = 0; i < names.size(); ++i) {
        // When `reasons` is shorter than `names`, a name with no reason is shown as an unsafe
        // name.
        const SkipReason why = i < reasons.size() ? reasons[i] : SkipReason::UnsafeName;
        lines << shownName(names[i]) + QStringLiteral(" (") + T(skipReasonText(why)) +
                     QLatin1Char(')');
    }
    return lines;
}

}  // namespace

QString skippedMembersText(const ExtractResult& extracted) {
    // extracted.skipped is the full count, so skipped members beyond those held in skippedNames
    // appear only in the "... more" line.
    return fill(N_("These members of the archive were left out:\n{0}"),
                {nameLines(reasonLines(extracted.skippedNames, extracted.skippedReasons),
                           extracted.skipped)});
}

QString leftOutEntriesText(const QString& folder, const QStringList& names,
                           const QList<SkipReason>& reasons, int total) {
    return fill(N_("These entries of the folder {0} were left out:\n{1}"),
                {shownName(folder), nameLines(reasonLines(names, reasons), total)});
}

QString nothingSentText() { return T("Nothing was sent."); }

namespace {

// The first names of a list, each as shown, and how many there are in all.
QString listedNames(const QStringList& names) {
    QStringList lines;
    for (const QString& n : names) {
        // With 45 names, 30 are listed and nameLines adds "... and 15 more.".
        if (lines.size() >= kMaxListedFiles) break;
        lines << shownName(n);
    }
    return nameLines(lines, static_cast<int>(names.size()));
}

}  // namespace

QString cleanUploadText(const QStringList& names, const QString& lostStartProgram) {
    const QString list = listedNames(names);
    // An empty lostStartProgram chooses the template without the start-program warning.
    if (lostStartProgram.isEmpty()) {
        return fill(N_("The upload folder on the Varko will be emptied, then these files are sent "
                       "under these names:\n{0}\n\nContinue?"),
                    {list});
    }
    return fill(N_("The upload folder on the Varko will be emptied, then these files are sent "
                   "under these names:\n{0}\n\nThe start program {1} will not exist on the Varko "
                   "afterwards.\n\nContinue?"),
                {list, shownName(lostStartProgram)});
}

QString cancelledUploadText(const QStringList& names, std::size_t sent, bool interrupted) {
    return T("The upload was cancelled.") + QStringLiteral("\n\n") +
           sentFilesText(names, sent, interrupted);
}

QString sentFilesText(const QStringList& names, std::size_t sent, bool interrupted) {
    // `sent` is clamped to the list size: with 5 names and sent 2, two are listed as sent and
    // three as not sent, and a count of 7 marks all 5 as sent.
    const auto count = static_cast<qsizetype>(std::min<std::size_t>(sent, names.size()));
    const QStringList done = names.mid(0, count);
    const QStringList notSent = names.mid(count);
    QString text = done.isEmpty() ? T("No file was sent.")
                           : fill(N_("These files were sent:\n{0}"), {listedNames(done)});
    if (!notSent.isEmpty()) {
        text += QStringLiteral("\n\n") +
                fill(N_("These files were not sent:\n{0}"), {listedNames(notSent)});
    }
    // Only the first unsent file is named as cut off; when every file was sent, the flag adds
    // nothing.
    if (interrupted && !notSent.isEmpty()) {
        text += QStringLiteral("\n\n") +
                fill(N_("The transfer of {0} was cut off; the Varko did not confirm it."),
                     {shownName(notSent.first())});
    }
    return text;
}

// The start program name passes through shownName like every other name.
QString startProgramMissingText(const QString& startProgram) {
    return fill(N_("The start program {0} is not on the Varko and is not among the files sent: it "
                   "will not exist on the Varko after this upload."),
                {shownName(startProgram)});
}

QString replaceFilesText(const QString& folder, const QStringList& names) {
    // The folder and the differing files are both shown through shownName, and the file list is
    // capped at 30 entries with a count of the rest.
    return fill(N_("These files in {0} differ from the controller's copy and will be replaced:\n"
                   "{1}\n\nReplace them?"),
                {shownName(folder), listedNames(names)});
}

}  // namespace gantrel
