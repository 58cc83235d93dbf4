#pragma once
// The developer panel's push: read and compress every selected file first,
// then (optionally) stop the PLC program, send the files and start it again.
// No window and no box here: the panel shows the outcome once every remote
// call is done, so the PLC program is never left stopped while a box waits.

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "service/deviceservice.h"

namespace gantrel {

struct UploadLimits {
    // Per file, before compression; a PLC program's files are far smaller.
    qint64 maxFileSize = qint64{64} << 20;
    // All compressed files together, held in memory until they are sent.
    qint64 maxTotal = qint64{512} << 20;
};

struct PreparedFile {
    QString name;      // on the device: relative, '/'-separated
    std::string data;  // gzip stream of the whole file
};

struct PreparedUpload {
    enum class Problem { None, Unreadable, TooLarge, Outside };
    std::vector<PreparedFile> files;
    Problem problem = Problem::None;
    QString culprit;  // the file's name below the folder (its full path when outside)
    bool ok() const { return problem == Problem::None; }
};

// Reads and compresses `paths` (full paths below `root`) in order. Stops at
// the first file that is outside the folder, cannot be read or breaks a bound.
PreparedUpload prepareUpload(const QString& root, const QStringList& paths,
                             const UploadLimits& limits = {});

struct JobOutcome {
    // 0: every file stored; -1: the service refused one; -2: a call failed.
    int result = 0;
    // No file sent was the configured start program.
    bool reminder = false;
    // plcstart was due and failed: the PLC program may still be stopped.
    bool startFailed = false;
};

// Sends `files`; with `stopRestart` between plcstop and plcstart. Once
// plcstop has been sent, plcstart follows whatever happened in between.
JobOutcome runUploadJob(DeviceService& service, const std::vector<PreparedFile>& files,
                        bool stopRestart);

// The start program named by a get_config reply; "none.py" when absent.
// Throws ReplyError when the reply is not a mapping or the value not a text.
std::string startProgram(const Value& config);

}  // namespace gantrel
