#pragma once
// Every failed remote call is a CallError: the device answered with a fault,
// the transport broke, or the reply had the wrong shape. Texts suit a one-line
// report on standard error and never carry a request body (set_config sends
// the MQTT password).

#include <stdexcept>
#include <string>

namespace gantrel {

class CallError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An XML-RPC fault sent by the service.
class Fault : public CallError {
public:
    Fault(int code, std::string text);
    // `origin` names the call, e.g. "plcupload at 10.0.0.5:55123".
    Fault(int code, std::string text, const std::string& origin);
    int code() const { return code_; }
    const std::string& text() const { return text_; }

private:
    int code_;
    std::string text_;
};

class TransportError : public CallError {
public:
    enum class Kind { Refused, Unreachable, Timeout, HttpStatus, Malformed, BadRequest, Other };
    TransportError(Kind kind, const std::string& what) : CallError(what), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// A reply that arrived but is not of the type or shape the caller relies on.
class ReplyError : public CallError {
public:
    using CallError::CallError;
};

}  // namespace gantrel
