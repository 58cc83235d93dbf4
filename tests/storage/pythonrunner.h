#pragma once
// Runs the system's Python 3 for cross-checks against the runtime the device
// service uses.

#include <QString>
#include <QStringList>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/python.h"

namespace gantrel::testing {

// Runs `python3 -c code args...` with `input` on standard input; fails the
// test and returns an empty string when Python does not exit cleanly.
inline std::string runPython(const std::string& code, const std::string& input,
                             const QStringList& args = {}) {
    return gantrel::test::runPythonCode(QString::fromStdString(code), args,
                                        QByteArray::fromStdString(input))
        .toStdString();
}

inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos)
            nl = text.size();
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

inline std::string fromHex(std::string_view hex) {
    std::string out;
    auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(nibble(hex[i]) * 16 + nibble(hex[i + 1]));
    return out;
}

inline std::string toHex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Has the runtime load each pickle and compare it with the value of its
// Python expression, by == and by repr() (which catches what == forgives:
// True for 1, 1.0 for 1, key order). One line per pair: "ok", or what the
// runtime read instead.
inline std::vector<std::string> runtimeVerdicts(
    const std::vector<std::pair<std::string, std::string>>& pickleAndExpression) {
    std::string input;
    for (const auto& [data, expr] : pickleAndExpression) input += toHex(data) + "\t" + expr + "\n";
    return splitLines(runPython(
        "import sys, pickle\n"
        "for line in sys.stdin:\n"
        "    data, expr = line.rstrip('\\n').split('\\t', 1)\n"
        "    want = eval(expr)\n"
        "    got = pickle.loads(bytes.fromhex(data))\n"
        "    print('ok' if got == want and repr(got) == repr(want) else 'runtime reads %r' % (got,))\n",
        input));
}

}  // namespace gantrel::testing
