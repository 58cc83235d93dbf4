/*
 * Runs a decode callable and records its result, a Fault's code and text, or a TransportError's
 * kind as one Outcome that can be compared with another; differ prints two Outcomes to standard
 * error and aborts the process.
 */
#pragma once
// The outcome of decoding one reply, in a form two decodings can be
// compared by: the value, the fault, or the kind of failure.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "service/errors.h"
#include "service/value.h"

namespace gantrel::fuzz {

struct Outcome {
    // Stays Failed unless decode returns or throws a Fault; exceptions of any other type propagate
    // out of outcomeOf.
    enum class Kind { Value, Fault, Failed } kind = Kind::Failed;
    Value value;
    int code = 0;
    std::string text;

    bool operator==(const Outcome& o) const {
        return kind == o.kind && value == o.value && code == o.code && text == o.text;
    }
    std::string describe() const {
        switch (kind) {
        case Kind::Value: return "value " + value.describe();
        case Kind::Fault: return "fault " + std::to_string(code) + " " + text;
        case Kind::Failed: return "failed (kind " + std::to_string(code) + ")";
        }
        return {};
    }
};

template <typename F>
Outcome outcomeOf(F decode) {
    Outcome o;
    try {
        o.value = decode();
        o.kind = Outcome::Kind::Value;
    } catch (const Fault& f) {
        o.kind = Outcome::Kind::Fault;
        o.code = f.code();
        o.text = f.text();
    } catch (const TransportError& e) {
        // Kind stays Failed and text stays empty, so two transport failures compare equal whenever
        // their error kinds match, whatever their messages say.
        o.code = static_cast<int>(e.kind());
    }
    return o;
}

[[noreturn]] inline void differ(const char* what, const Outcome& a, const Outcome& b) {
    std::fprintf(stderr, "%s:\n  %s\n  %s\n", what, a.describe().c_str(), b.describe().c_str());
    std::abort();
}

}  // namespace gantrel::fuzz
