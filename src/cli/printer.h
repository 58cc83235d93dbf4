#pragma once
// Everything gantrelctl writes: result lines and --json objects on standard
// output, errors on standard error (one line each, naming the controller),
// progress on standard error only when it is a terminal. Threads of several
// controllers write through one lock, so lines never mix.

#include <QString>
#include <cstdio>
#include <mutex>

#include "cli/session.h"

namespace gantrel::cli {

class Printer : public Reporter {
public:
    Printer(bool json, std::FILE* out = stdout, std::FILE* err = stderr);

    // The result of one controller: its line (or object) and its errors.
    void result(const Target& target, const QString& command, const Outcome& outcome);
    // An error that belongs to no controller (usage).
    void error(const QString& text);

    void progress(const QString& label, const QString& text) override;
    void stream(const QString& label, const QByteArray& utf8) override;
    void warn(const QString& label, const QString& text) override;

private:
    void writeLine(std::FILE* f, const QByteArray& line);

    bool json_;
    bool progress_;
    std::FILE* out_;
    std::FILE* err_;
    std::mutex lock_;
};

// Text from a device or an archive made one line: control characters
// (line breaks included) become '?'; long texts are cut.
QString oneLine(const QString& text, int max = 1000);

}  // namespace gantrel::cli
