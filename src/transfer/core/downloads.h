#pragma once
// What a download does with the bytes the device sent, once: saved whole as
// one file, or unpacked into a folder in two steps (staged beside it, then
// moved in once the operator agreed to lose what differs). The program
// dialog and gantrelctl both come here; neither runs on the window thread.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>

#include "transfer/archive/archive.h"

namespace gantrel {

// Saves `bytes` at `path` through saveWhole. A tar.gz (`gzipped`) is saved
// only when its gzip stream is whole: a corrupted archive is no download.
// Empty when saved; else why not, one line.
std::string saveDownload(const std::string& bytes, const QString& path, bool gzipped);

// The device's program archive unpacked beside `target` (made when missing),
// ready to move in. The folder made for it goes again when the download is
// dropped.
class ProgramDownload {
public:
    // Throws TransferError when the folder can not be made or the archive
    // is refused.
    ProgramDownload(const std::string& bytes, const QString& target);
    ~ProgramDownload();
    ProgramDownload(const ProgramDownload&) = delete;
    ProgramDownload& operator=(const ProgramDownload&) = delete;

    // Regular files of the folder that the download would replace with
    // other content.
    const QStringList& differing() const { return differing_; }
    // Moves the files in; throws TransferError(WriteFailed).
    ExtractResult commit();

private:
    QString made_;  // the folder made for this download, or empty
    bool keep_ = false;
    std::unique_ptr<StagedExtraction> staged_;
    QStringList differing_;
};

}  // namespace gantrel
