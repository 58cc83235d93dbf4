#pragma once
// A log file as the service keeps it, answering load_plclog/load_applog the
// way the service does: a slice of the bytes, or one of the status bytes.

#include <string>

#include "service/value.h"

namespace gantrel::test {

struct FakeLog {
    std::string data;
    bool noAccess = false;
    bool restartPending = false;

    Value answer(const ValueList& params) {
        const auto start = params.at(0).asInt();
        const auto count = params.at(1).asInt();
        if (noAccess) return Value::bytes("\x16");
        if (restartPending || start > std::int64_t(data.size())) {
            restartPending = false;
            return Value::bytes("\x19");
        }
        return Value::bytes(data.substr(std::size_t(start), std::size_t(count)));
    }
    void restart(std::string text) {
        data = std::move(text);
        restartPending = true;
    }
};

}  // namespace gantrel::test
