#pragma once
// What an upload sends, from what the operator named: files one by one, a
// folder, or a ZIP or TAR archive unpacked into a temporary folder. Every
// file is checked and named before the first remote call; what is left out
// (links, devices, unsafe archive members) is said. The program dialog and
// gantrelctl prepare their uploads here.

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <stdexcept>

#include "transfer/archive/archive.h"
#include "transfer/core/uploadplan.h"

namespace gantrel {

struct UploadSource {
    UploadPlan plan;
    // The hardware configuration beside an archive's single top folder.
    std::optional<QString> configFile;
    // An archive's temporary folder: removed with all its content when the
    // source goes, on every way out.
    std::unique_ptr<QTemporaryDir> temp;
    ExtractResult extracted;
    // What was there to send but is not sent, and why, for the operator;
    // empty when nothing was left out.
    QString leftOut;
};

// An upload that cannot go ahead: `text()` says why in the operator's
// language; what() is the detail for a report.
class UploadRefusal : public std::runtime_error {
public:
    UploadRefusal(QString text, const std::string& detail)
        : std::runtime_error(detail), text_(std::move(text)) {}
    const QString& text() const { return text_; }

private:
    QString text_;
};

// Files chosen one by one, sent under their base names.
UploadSource prepareFiles(const QStringList& files);
// A folder's files, sent under the folder's own name and their path below it;
// without `prefixed`, under their path below it alone (the layout a folder
// download gives, for comparing the two).
UploadSource prepareFolder(const QString& folder, bool prefixed = true);
// An archive of `expected` format (anything else: "The specified file is not
// a ZIP archive." / "... TAR archive."), unpacked into a temporary folder,
// its files sent under their path below the archive's root.
UploadSource prepareArchive(const QString& archive, ArchiveFormat expected);

}  // namespace gantrel
