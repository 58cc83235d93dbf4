#pragma once
// gantrelctl as a whole: arguments in, lines out, the exit code back.

#include <QStringList>
#include <cstdio>

namespace gantrel::cli {

// Runs the command line `args` (without the program name) and returns the
// process's exit code.
int runCommandLine(const QStringList& args, std::FILE* out = stdout, std::FILE* err = stderr);

// The usage text: synopsis of every command, options, exit codes.
QString usageText();

}  // namespace gantrel::cli
