#pragma once
// XML-RPC encoding of calls and decoding of replies, both our own: requests
// are written here (marshal.cpp), replies read by ReplyDecoder over expat,
// the parser Python's own xmlrpc.client reads with. The service is a Python
// program, so what Python writes is what must be read, and what is written
// must read back in Python as the same value: doubles in their shortest exact
// form, any Unicode character as UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

#include "service/value.h"

namespace gantrel {

// Largest reply body accepted, after any gzip decoding: a byte string of
// 768 MB is about 1 GB of base64 text.
inline constexpr std::size_t kMaxReplyBytes = std::size_t{1} << 30;
// Most values one reply may hold, and the deepest they may nest. A reply is
// built as it is read, and each value costs a few dozen bytes beyond its
// text: the count bounds that part, whatever the reply's size. Both lie far
// beyond anything the service sends (its largest lists are a few thousand
// IO entries; its deepest values three levels).
inline constexpr std::size_t kMaxReplyValues = std::size_t{1} << 18;
inline constexpr int kMaxValueDepth = 64;

// Where the marshaller puts a call: literal text, and byte strings as they
// stand, so that a caller that sends while it reads can encode them then.
class CallWriter {
public:
    virtual ~CallWriter() = default;
    virtual void text(std::string_view xml) = 0;
    // The value of a <base64> element, whose text is base64::wrapped.
    virtual void bytes(const std::string& data) = 0;
};

// Writes the methodCall for `method`. Throws TransportError(BadRequest),
// naming the method, for what the wire cannot carry: an integer outside the
// signed 32-bit range, text that is not UTF-8 or holds a character XML 1.0
// cannot carry (a control character, U+FFFE, U+FFFF), values nested deeper
// than kMaxValueDepth. It may throw with part of the call written: a writer
// that sends collects the whole call first (RequestBody does).
void writeCall(const std::string& method, const ValueList& params, CallWriter& out);

// The whole XML of a methodCall, as writeCall writes it.
std::string encodeCall(const std::string& method, const ValueList& params);

// The reply's one value from its whole text. Throws Fault for a fault reply
// and TransportError(Malformed) for anything that is not a well-formed reply
// with exactly one value (ReplyDecoder says what that is).
Value decodeResponse(const char* xml, std::size_t size);

}  // namespace gantrel
