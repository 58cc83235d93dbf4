#pragma once
// Names the program dialog makes up for the operator: proposed file names
// and the default download folder come from the connection name, which may
// hold anything; chooser filters.

#include <QString>

namespace gantrel {

// The connection name made fit as one file or folder name in the start
// folder: every / \ : * ? " < > | and control character, and any leading
// dot, becomes '_'. An empty name gives "_".
QString safeStem(const QString& name);

// "<label> (<patterns>);;All files (*)", labels translated. "All files"
// matches names with and without a dot.
QString chooserFilter(const char* label, const char* patterns);

// The folder that holds `file` (absolute).
QString folderOf(const QString& file);

// Writes `data` to `path` through a temporary file beside it that replaces
// the old file only once everything is written; on failure the old file
// stays as it was. A symlink at `path` is replaced itself, never written
// through. False on any failure.
bool saveWhole(const QString& path, const QByteArray& data);

}  // namespace gantrel
