#pragma once
// The upload as gantrelctl runs it on one controller: the source prepared
// and checked, what is left out said (and refused without --allow-skipped),
// the start program asked for, the folder cleaned on request, the files
// sent one by one with the exact success reply.

#include <QString>
#include <QStringList>

#include "cli/session.h"
#include "transfer/core/uploadsource.h"

namespace gantrel::cli {

// SRC words as the upload takes them: one folder, one ZIP or TAR archive,
// or any number of files. A folder's files are named below the folder's own
// name as the upload sends them, or, without `prefixed`, as a folder
// download lays them out. Throws Failure(Failed) with the refusal's text.
UploadSource prepareSource(const QStringList& src, bool prefixed = true);

struct UploadFlags {
    bool clean = false;
    bool allowSkipped = false;
};

struct UploadResult {
    int sent = 0;
    bool startProgramSent = false;
    QString startProgram;
    // Something changed on the device (a file sent or the folder emptied).
    bool touched = false;
};

// Runs the upload of `source`. Throws Failure for a refusal before anything
// was sent and for a failed send (the files before it stay on the device);
// `result` tells what was done either way.
void runUpload(Session& s, UploadSource& source, const UploadFlags& flags, UploadResult& result);

}  // namespace gantrel::cli
