#pragma once
// Turns the bytes of a growing log file into text, slice by slice. The file
// may end in the middle of a character that the service is still writing:
// such a tail is held back (its bytes are asked for again by the next poll),
// while anything else that is not UTF-8 shows as U+FFFD, so that a single bad
// byte never stops the view at that place.

#include <QString>
#include <cstddef>
#include <string>
#include <string_view>

namespace gantrel {

// Number of bytes at the end of `bytes` (0 to 3) that form the start of a
// UTF-8 sequence which more bytes could still complete.
std::size_t incompleteUtf8Tail(std::string_view bytes);

class LogText {
public:
    // Decodes `bytes` after whatever was held back, holding back a new
    // incomplete tail.
    QString feed(std::string_view bytes);
    // Bytes received but not turned into text yet.
    std::size_t held() const { return held_.size(); }
    void reset() { held_.clear(); }

private:
    std::string held_;
};

}  // namespace gantrel
