#pragma once
// A plain scan of reply markup for what must never reach xmlrpc-c's parser.
//
// xmlrpc-c builds and frees its element tree recursively and overflows the
// stack on a reply nested a few hundred thousand elements deep, before its
// own nesting limit (64 levels of values) is ever checked. Its parser also
// expands entities declared in a document type declaration, so a few
// hundred bytes could nest elements without bound or expand to gigabytes.
// No XML-RPC reply carries a declaration, and every legitimate one stays far
// below the depth limit (three elements per level of values). The scan reads
// bytes as ASCII; it holds only for text in UTF-8, which the service writes.

#include <cstddef>

namespace gantrel {

inline constexpr int kMaxElementDepth = 1000;

struct MarkupScan {
    // At least as deep as any element nesting a parser can reach in the
    // text (comments, CDATA sections, processing instructions and quoted
    // attribute values are skipped); the scan stops once it passes `limit`.
    int depth = 0;
    // The text holds a declaration other than a comment or CDATA section
    // (<!DOCTYPE, <!ENTITY, ...); the scan stops there.
    bool declaration = false;
    // The text holds a NUL byte or bytes that are not well-formed UTF-8. A
    // parser may then read an ASCII byte as part of a character (xmlrpc-c's
    // takes whatever follows a lead byte), or the whole text in another
    // encoding, and see markup this scan cannot: nothing above holds.
    bool notUtf8 = false;
};

MarkupScan scanMarkup(const char* xml, std::size_t size, int limit = kMaxElementDepth);

}  // namespace gantrel
