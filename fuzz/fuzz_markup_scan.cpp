// The nesting pre-scan must never see a reply as shallower than the parser
// inside xmlrpc-c does: its depth bounds the deepest element that parser
// opens. The parser (xmlrpc-c's own copy of expat) is the oracle.

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "service/xmlscan.h"

// xmlrpc-c's parser library exports expat's interface under its own prefix
// but installs no header for it.
extern "C" {
void* xmlrpc_XML_ParserCreate(const char* encoding);
void xmlrpc_XML_SetUserData(void* parser, void* data);
void xmlrpc_XML_SetElementHandler(void* parser, void (*start)(void*, const char*, const char**),
                                  void (*end)(void*, const char*));
int xmlrpc_XML_Parse(void* parser, const char* text, int size, int isFinal);
void xmlrpc_XML_ParserFree(void* parser);
}

namespace {

struct Depth {
    int now = 0;
    int most = 0;
};

void onStart(void* data, const char*, const char**) {
    auto* d = static_cast<Depth*>(data);
    d->most = std::max(d->most, ++d->now);
}
void onEnd(void* data, const char*) { --static_cast<Depth*>(data)->now; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const char* xml = reinterpret_cast<const char*>(bytes);
    const gantrel::MarkupScan scan = gantrel::scanMarkup(xml, size, INT_MAX);
    // Text the scan cannot read, and declared entities, are refused
    // outright, so the parser never meets them.
    if (scan.notUtf8 || scan.declaration || size > INT_MAX) return 0;
    Depth depth;
    void* parser = xmlrpc_XML_ParserCreate(nullptr);
    if (!parser) return 0;
    xmlrpc_XML_SetUserData(parser, &depth);
    xmlrpc_XML_SetElementHandler(parser, onStart, onEnd);
    xmlrpc_XML_Parse(parser, xml, static_cast<int>(size), 1);
    xmlrpc_XML_ParserFree(parser);
    if (depth.most > scan.depth) {
        std::fprintf(stderr, "parser reached depth %d, scan said %d\n", depth.most, scan.depth);
        std::abort();
    }
    return 0;
}
