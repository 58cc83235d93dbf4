/*
 * Handles the bytes a download returns. saveDownload writes them as one file after an optional
 * gzip check. ProgramDownload stages an archive extraction beside a target folder and moves the
 * files in only on commit. It remembers whether it created the target, so its destructor can
 * remove that folder again unless commit was called.
 */
#include "transfer/core/downloads.h"

#include <QDir>
#include <QFileInfo>

#include "transfer/archive/gzipstream.h"
#include "transfer/core/filenames.h"

namespace gantrel {

namespace {

// Wraps the string's bytes without copying, so the array is valid only while `bytes` lives
// unchanged.
QByteArray view(const std::string& bytes) {
    return QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

std::string saveDownload(const std::string& bytes, const QString& path, bool gzipped) {
    const QByteArray data = view(bytes);
    if (gzipped) {
        const QString damage = checkGzip(data);
        if (!damage.isEmpty()) return damage.toStdString();
    }
    if (!saveWhole(path, data)) return "the file can not be written: " + path.toStdString();
    return {};
}

ProgramDownload::ProgramDownload(const std::string& bytes, const QString& target) {
    // Checked before mkpath, since afterwards the folder exists either way.
    const bool existed = QFileInfo(target).isDir();
    if (!QDir().mkpath(target)) {
        throw TransferError(TransferError::Reason::WriteFailed, target.toStdString(),
                            "the folder can not be made");
    }
    if (!existed) made_ = target;
    ExtractOptions options;
    options.acceptZip = false;
    options.stripFolder = QStringLiteral("sorbel");
    options.skipVersionControl = true;
    try {
        staged_ = std::make_unique<StagedExtraction>(view(bytes), target, options);
        differing_ = staged_->differingFiles();
    } catch (...) {
        // Removes only a folder this constructor made; rmdir leaves it alone if anything is in it.
        if (!made_.isEmpty()) QDir().rmdir(made_);
        throw;
    }
}

ProgramDownload::~ProgramDownload() {
    // Staged files go first, then the folder made only for them.
    staged_.reset();
    if (!keep_ && !made_.isEmpty()) QDir().rmdir(made_);
}

ExtractResult ProgramDownload::commit() {
    // keep_ is set before committing, so even when commit throws the destructor keeps the folder.
    keep_ = true;
    return staged_->commit();
}

}  // namespace gantrel
