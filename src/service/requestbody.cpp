#include "service/requestbody.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "service/base64.h"
#include "service/xmlcodec.h"

namespace gantrel {

namespace {

// How xmlrpc-c writes an empty byte string as a whole argument; the bytes
// of the real one go where its one empty line is.
constexpr std::string_view kEmptyParam = "<param><value><base64>\r\n\r\n</base64>";
constexpr std::size_t kBeforeLines = kEmptyParam.size() - std::string_view("\r\n</base64>").size();
constexpr std::size_t kAfterLines = kEmptyParam.size() - std::string_view("</base64>").size();

}  // namespace

RequestBody::RequestBody(const std::string& method, const ValueList& params) {
    const bool anyBytes =
        std::any_of(params.begin(), params.end(), [](const Value& v) { return v.isBytes(); });
    if (anyBytes) {
        // The call with every byte string empty, from xmlrpc-c; each one's
        // lines are then spliced in while sending.
        ValueList shape;
        shape.reserve(params.size());
        for (const Value& p : params) shape.push_back(p.isBytes() ? Value::bytes({}) : p);
        const std::string xml = encodeCall(method, shape);
        // Every argument is one <param> element; nothing else can write that
        // text, as names and strings arrive escaped.
        std::vector<std::size_t> at;
        for (std::size_t i = xml.find("<param>"); i != std::string::npos; i = xml.find("<param>", i + 1))
            at.push_back(i);
        bool fits = at.size() == params.size();
        for (std::size_t i = 0; fits && i < params.size(); ++i)
            fits = !params[i].isBytes() || std::string_view(xml).substr(at[i]).starts_with(kEmptyParam);
        if (fits) {
            std::size_t from = 0;
            for (std::size_t i = 0; i < params.size(); ++i) {
                if (!params[i].isBytes()) continue;
                pieces_.push_back({xml.substr(from, at[i] + kBeforeLines - from), nullptr, size_, 0});
                pieces_.back().size = pieces_.back().text.size();
                size_ += pieces_.back().size;
                const std::string& bytes = params[i].asBytes();
                pieces_.push_back({{}, &bytes, size_, base64::wrappedSize(bytes.size())});
                size_ += pieces_.back().size;
                from = at[i] + kAfterLines;
            }
            pieces_.push_back({xml.substr(from), nullptr, size_, xml.size() - from});
            size_ += pieces_.back().size;
            return;
        }
        // Not the layout this splices into: the whole call from xmlrpc-c.
    }
    std::string xml = encodeCall(method, params);
    size_ = xml.size();
    pieces_.push_back({std::move(xml), nullptr, 0, size_});
}

std::size_t RequestBody::read(std::uint64_t offset, char* out, std::size_t max) const {
    std::size_t done = 0;
    for (const Piece& p : pieces_) {
        if (done == max) break;
        if (offset >= p.start + p.size) continue;
        const std::uint64_t within = offset - p.start;
        std::size_t n;
        if (p.bytes) {
            n = base64::readWrapped(p.bytes->data(), p.bytes->size(), within, out + done, max - done);
        } else {
            n = static_cast<std::size_t>(std::min<std::uint64_t>(p.size - within, max - done));
            std::memcpy(out + done, p.text.data() + within, n);
        }
        done += n;
        offset += n;
    }
    return done;
}

std::string RequestBody::text() const {
    std::string out(static_cast<std::size_t>(size_), '\0');
    out.resize(read(0, out.data(), out.size()));
    return out;
}

}  // namespace gantrel
