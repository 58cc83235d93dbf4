#pragma once
// One-letter builders for stored values, so that a table of cases reads like
// the Python literal it stands for: L({I(1), S("a")}) is [1, 'a'].

#include <cstdint>
#include <string>
#include <utility>

#include "storage/pyvalue.h"

namespace gantrel::pyvalues {

inline PyValue I(std::int64_t i) { return PyValue::integer(i); }
inline PyValue S(std::string s) { return PyValue::str(std::move(s)); }
inline PyValue B(bool b) { return PyValue::boolean(b); }
inline PyValue F(double d) { return PyValue::floating(d); }
inline PyValue L(PyList items) { return PyValue::list(std::move(items)); }
inline PyValue T(PyList items) { return PyValue::tuple(std::move(items)); }
inline PyValue D(PyDict items) { return PyValue::dict(std::move(items)); }

}  // namespace gantrel::pyvalues
