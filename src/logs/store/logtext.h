#pragma once
// Turns the bytes of a growing log file into the text a pane keeps, block by
// block, as they arrive. The text is always valid UTF-8 with "\n" as its only
// line break:
//  - a sequence that can never become a character shows as U+FFFD (one for
//    each maximal bad part, as CPython and browsers do), so a single bad byte
//    never stops the view at that place;
//  - CR LF and a lone CR (a line break to the old text area too) become "\n";
//  - terminal control sequences (ESC [ ... final byte: colours, cursor
//    moves, erasing) are left out; any other ESC stays in the text;
//  - the file may end in the middle of a character that the service is still
//    writing, in a CR whose LF is still to come, or in a control sequence:
//    such a tail is held back, and its bytes are asked for again by the next
//    poll.
// The result does not depend on where the bytes were cut into blocks.

#include <QString>
#include <QStringView>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace gantrel {

// The longest control sequence left out; a longer one shows as it is.
inline constexpr std::size_t kMaxControlSequence = 64;

// Number of bytes at the end of `bytes` (0 to 3) that form the start of a
// UTF-8 sequence which more bytes could still complete.
std::size_t incompleteUtf8Tail(std::string_view bytes);

class LogText {
public:
    // Appends the text of `bytes`, after whatever was held back, to `out`,
    // holding back a new incomplete tail.
    void feed(std::string_view bytes, std::string& out);
    // Bytes received but not turned into text yet (fewer than kMaxControlSequence).
    std::size_t held() const { return held_.size(); }
    void reset() { held_.clear(); }

private:
    std::string held_;
    std::string joined_;  // held bytes and the next block, reused
};

// Helpers for text that is valid UTF-8 (what LogText gives).

// UTF-16 units of `utf8`: one per character, two for those beyond U+FFFF.
std::int64_t utf16Length(std::string_view utf8);
// UTF-8 bytes of `text` (a lone surrogate counts as the U+FFFD it becomes).
std::int64_t utf8Length(QStringView text);
// Whether `byte` starts a character (is not a continuation byte).
inline bool isCharStart(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }
// `utf8` as text; a byte order mark is kept like any other character.
QString decodeUtf8(std::string_view utf8);

// C0 control characters other than tab and line feed as the Unicode control
// pictures (U+2400 to U+241F), in place: a NUL or an ESC becomes visible on
// screen and readable to a screen reader, and each picture is one UTF-16
// unit as the control was, so positions stay the same.
void showControls(QString& text);

}  // namespace gantrel
