#pragma once
// Reads a methodResponse while it arrives, slice by slice as curl hands it
// over, with expat (the parser Python's xmlrpc.client reads with) and builds
// the value as it goes: no tree of the text is ever kept, a byte string's
// base64 is decoded as it comes, and a failure is known at the first byte
// that makes the text no reply.
//
// What it reads is what Python writes: <int>/<i4> (32 bits), <i8> (64 bits),
// <boolean> (0 or 1), <double> (any form Python's float() reads but for
// digit separators), <string>, untyped text, <base64>, <dateTime.iso8601>,
// <nil/>, <array>, <struct> (a repeated name keeps its first place and its
// last value, as in Python), tags with a namespace prefix, a byte order
// mark, UTF-8, UTF-16 and Latin-1. It is stricter than Python where Python
// would hand over something the caller never asked for: exactly one
// <param>, no element it does not know, no text between elements, no
// character base64 does not have, a document type declaration never (it
// could declare entities that grow without bound), and bounds on size
// (kMaxReplyBytes), values (kMaxReplyValues) and nesting (kMaxValueDepth).

#include <cstddef>
#include <cstdint>
#include <memory>

#include "service/value.h"

namespace gantrel {

class ReplyDecoder {
public:
    ReplyDecoder();
    ~ReplyDecoder();
    ReplyDecoder(const ReplyDecoder&) = delete;
    ReplyDecoder& operator=(const ReplyDecoder&) = delete;

    // The reply's length when announced before it arrives (not for a
    // compressed one): throws TransportError(Malformed) at once when it is
    // more than kMaxReplyBytes.
    static void checkAnnouncedSize(std::uint64_t size);

    // How many bytes a byte string in this reply will likely hold, when the
    // reply's length is announced: the first byte string is then decoded in
    // place into a string of that capacity (with some room to spare) and
    // handed over without a copy; it only moves if it outgrows it. Call
    // before feeding.
    void expectBytes(std::uint64_t n);

    // Takes the next slice of the reply's text (after any gzip decoding).
    // Throws TransportError(Malformed) as soon as the text cannot be a reply
    // any more, or passes a bound; std::bad_alloc when memory runs out.
    void feed(const char* data, std::size_t size);

    // The reply's value. Throws Fault for a fault reply and
    // TransportError(Malformed) for anything that is not a well-formed reply
    // with exactly one value. The decoder is empty afterwards.
    Value finish();

    // Back to the state of a new reply.
    void reset();

private:
    class Reader;
    std::unique_ptr<Reader> reader_;
};

}  // namespace gantrel
