#pragma once
// XML-RPC encoding of calls and decoding of replies. The codec is xmlrpc-c's;
// this layer maps its values to ours (keeping struct member order, which its
// C++ map type would lose) and turns its failures into CallErrors.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "service/value.h"

namespace gantrel {

// Largest reply body accepted, after any gzip decoding. xmlrpc-c's own XML
// size limit is raised to this; a 256 MB byte string is about 342 MB of XML.
inline constexpr std::size_t kMaxReplyBytes = std::size_t{1} << 30;

// The XML of a methodCall. An integer outside the signed 32-bit range, which
// the wire cannot carry, throws TransportError(BadRequest) naming the method.
std::string encodeCall(const std::string& method, const ValueList& params);

// The reply's one value. Throws Fault for a fault reply and
// TransportError(Malformed) for anything that is not a well-formed reply with
// exactly one value (including one nested deeper than xmlrpc-c allows).
Value decodeResponse(const char* xml, std::size_t size);

// The same, always through xmlrpc-c (no fast path); for comparisons.
Value decodeResponseGeneric(const char* xml, std::size_t size);

// Fast path for the commonest large reply, a lone byte string: decodes the
// base64 text straight from the reply into the result, without the copies a
// general parse makes. Empty when the reply is of any other form, in which
// case the general parser decides.
std::optional<Value> decodeByteStringReply(std::string_view xml);

}  // namespace gantrel
