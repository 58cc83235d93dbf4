#pragma once
// Decodes a reply while it arrives, slice by slice as curl hands it over.
//
// A reply that is one byte string (plcdownload, get_procimg, get_kestrixrsc,
// ps_values, the log blocks) is recognised by its exact shape and its base64
// text decoded as it comes into one buffer; its text is never kept. Any
// other reply (another type, a fault, a shape this recogniser does not know,
// bad base64, a truncated body) is collected whole and given to xmlrpc-c,
// with the text already taken rebuilt in front of it. Either way the
// outcome is what decodeResponseGeneric gives for the same text: the same
// value, the same fault, or a failed call; never a partial result.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "service/base64.h"
#include "service/growbuffer.h"
#include "service/value.h"

namespace gantrel {

class ReplyDecoder {
public:
    // The reply's length when announced before it arrives (not for a
    // compressed one): throws TransportError(Malformed) at once when it is
    // more than kMaxReplyBytes.
    static void checkAnnouncedSize(std::uint64_t size);

    // How many bytes a byte string in this reply will likely hold, when the
    // reply's length is announced: it is then decoded in place into a string
    // of that capacity (with some room to spare) and handed over without a
    // copy; it only moves if it outgrows it. Call before feeding.
    void expectBytes(std::uint64_t n) { expected_ = n; }

    // Takes the next slice of the reply's text (after any gzip decoding).
    // Throws TransportError(Malformed) once the text passes kMaxReplyBytes,
    // std::bad_alloc when memory runs out.
    void feed(const char* data, std::size_t size);

    // The reply's value. Throws Fault for a fault reply and
    // TransportError(Malformed) for anything that is not a well-formed reply
    // with exactly one value. The decoder is empty afterwards.
    Value finish();

    // True when everything fed so far is a complete lone byte string, so
    // that finish() returns it without xmlrpc-c.
    bool byteStringComplete() const;

    // Back to the state of a new reply.
    void reset();

private:
    enum class Stage { Head, Body, Tail, Collect };

    void feedHead(const char* data, std::size_t size);
    void feedBody(const char* data, std::size_t size);
    void feedTail(const char* data, std::size_t size);
    // Leaves the byte-string path: the text so far is rebuilt, then `data`.
    void collect(const char* data, std::size_t size);

    Stage stage_ = Stage::Head;
    std::size_t total_ = 0;
    std::uint64_t expected_ = 0;
    std::string head_;  // up to and including <base64>
    std::string tail_;  // from </base64>
    int tailTag_ = 0;   // closing tags matched so far
    std::size_t tailChar_ = 0;
    base64::Decoder base64_;
    GrowBuffer buffer_;  // the decoded bytes, or in Collect the whole text
};

}  // namespace gantrel
