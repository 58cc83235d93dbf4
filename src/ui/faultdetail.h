#pragma once
// The device's own account of why it refused a call, for the detail of a box
// whose text says only what could not be done.

#include <QString>
#include <exception>

namespace gantrel {

// "The Varko answered with fault 3: no such file" when `error` is a fault the
// device sent; empty for any other failure (a lost connection, a reply of
// the wrong shape), whose cause the box's own text already covers.
QString faultDetail(const std::exception_ptr& error);

}  // namespace gantrel
