#pragma once
// The protocol-0 text forms of the stored-object format: the arguments of
// INT, LONG, FLOAT, STRING and UNICODE, each one line of text. Read as the
// runtime reads them, refusing what it refuses. Internal to the storage
// library; the reader adds where in the data a refused form stood.

#include <string>
#include <string_view>

#include "storage/pyvalue.h"

namespace gantrel::detail {

// Why a text form was refused.
struct PickleTextError {
    std::string what;
};

// Plain decimal, as the runtime writes INT and LONG: an optional sign and
// digits, no leading zeros unless the number is zero (or they are allowed).
// At most kMaxDecimalDigits digits: the conversion is quadratic.
PyValue readDecimal(std::string_view s, bool allowLeadingZeros);
// INT: a decimal, where "00" and "01" are the booleans of protocols 0 and 1.
PyValue readIntLine(std::string_view s);
// LONG: a decimal with an optional trailing "L".
PyValue readLongLine(std::string_view s);
// FLOAT: a decimal floating-point number; too large is refused, too small
// reads as zero.
double readFloatLine(std::string_view s);
// STRING: 'quoted' or "quoted" with the escapes of a byte-string literal;
// the result must be ASCII, as the runtime turns it into text as ASCII.
std::string readQuotedLine(std::string_view s);
// UNICODE: raw-unicode-escape (Latin-1 bytes, \uXXXX and \UXXXXXXXX), as
// UTF-8.
std::string readRawUnicodeLine(std::string_view s);

}  // namespace gantrel::detail
