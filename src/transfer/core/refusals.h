#pragma once
// What the transfer windows tell the operator when they refuse to send, or
// leave something out: the file, folder or archive concerned and the reason,
// in the operator's language. Names from a device or an archive are shown
// with their control characters replaced, so a name cannot fake a line.

#include <QString>
#include <QStringList>

#include "transfer/archive/archive.h"
#include "transfer/archive/transfererror.h"

namespace gantrel {

// A refusal before anything was sent, of a file or a folder (`e.subject()`).
QString refusalText(const TransferError& e);

// A refusal of the archive `archive` while it was unpacked or listed.
QString archiveRefusalText(const QString& archive, const TransferError& e);

// No temporary folder for unpacking an archive; `why` is the system's text.
QString noTemporaryFolderText(const QString& why);

// A file that could not be read when its turn came, after the files before
// it were sent.
QString sendFailedText(const TransferError& e);

// The members of an archive that were left out, each with the reason; the
// first ones named, with the count of the others.
QString skippedMembersText(const ExtractResult& extracted);

// The entries of a chosen folder that an upload leaves out (links, FIFOs,
// devices), each with the reason; the first ones named, with the count of
// the others.
QString leftOutEntriesText(const QString& folder, const QStringList& names,
                           const QList<SkipReason>& reasons, int total);

// Said after a list of what was left out when nothing is left to send.
QString nothingSentText();

// The question before an upload empties the device's upload folder: the
// names the files will have there, and, when `lostStartProgram` is not
// empty, that this configured start program will not exist afterwards.
QString cleanUploadText(const QStringList& names, const QString& lostStartProgram);

// The warning before an upload that neither sends the configured start
// program nor finds it on the device.
QString startProgramMissingText(const QString& startProgram);

// The question before a download replaces files of `folder` whose content
// differs from the controller's copy (`names`, relative to the folder).
QString replaceFilesText(const QString& folder, const QStringList& names);

// An upload the operator cancelled: the first `sent` of `names` are on the
// device, the rest are not; with `interrupted`, names[sent] was cut off on
// its way and the device did not confirm it.
QString cancelledUploadText(const QStringList& names, std::size_t sent, bool interrupted);
// The same lists alone, as the detail of a failed upload's box.
QString sentFilesText(const QStringList& names, std::size_t sent, bool interrupted = false);

// A size limit as the operator reads it ("1 GiB").
QString sizeText(qint64 bytes);

// `name` with control and formatting characters replaced and cut to a
// length that fits a box.
QString shownName(const QString& name);

}  // namespace gantrel
