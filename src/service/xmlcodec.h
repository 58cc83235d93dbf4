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
// exactly one value (including one nested deeper than xmlrpc-c allows, and
// one with a document type declaration). A lone byte string is decoded
// without xmlrpc-c (ReplyDecoder), to the same result.
Value decodeResponse(const char* xml, std::size_t size);

// The same, always through xmlrpc-c (no byte-string path); the reference
// the byte-string path is held to.
Value decodeResponseGeneric(const char* xml, std::size_t size);

// The byte-string path alone: the value when the reply is a complete lone
// byte string in the shape it recognises, empty when the general parser
// would have to decide.
std::optional<Value> decodeByteStringReply(std::string_view xml);

}  // namespace gantrel
