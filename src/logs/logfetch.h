#pragma once
// The calls of one poll of a log file: blocks of `kLoadBlock` bytes from a
// start position until a short block ends the file. A long poll (the first
// load of a large log) runs in slices, so that the window can go on between
// them. No widgets: the pane decides what to show from the outcome.

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <string>

#include "logs/logtext.h"
#include "service/deviceservice.h"

namespace gantrel {

inline constexpr int kLoadBlock = 16384;

class LogFetch {
public:
    enum class Outcome {
        Running,    // more blocks to fetch: call step() again
        Data,       // the file's end was reached: text() and position() hold the result
        NoAccess,   // status reply 0x16: the service cannot read the file
        Restarted,  // status reply 0x19: the file must be read again from 0
        Failed      // a call failed or its reply was unusable: error()
    };

    LogFetch(DeviceService& service, std::string method, std::int64_t start);

    // Makes calls until the poll ends or `budget` has passed; at least one.
    Outcome step(std::chrono::milliseconds budget);

    // After Data: the text received, in pieces, and the position up to which
    // it reaches. Bytes of a character that is not complete yet are not part
    // of either; the next poll asks for them again.
    QStringList takeText() { return std::move(text_); }
    std::int64_t position() const { return received_ - std::int64_t(decoder_.held()); }
    std::int64_t start() const { return start_; }
    const std::string& error() const { return error_; }

private:
    Outcome fail(std::string why);

    DeviceService& service_;
    std::string method_;
    std::int64_t start_;
    std::int64_t received_;
    LogText decoder_;
    QStringList text_;
    std::string error_;
};

}  // namespace gantrel
