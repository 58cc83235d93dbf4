#pragma once
// The restricted stored-object codec: reads protocols 0 to 4 of plain data,
// writes protocol 3. Anything that would look up a global, call, build or
// instantiate an object is refused whole, with no partial value.

#include <stdexcept>
#include <string>
#include <string_view>

#include "storage/pyvalue.h"

namespace gantrel {

class PickleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

PyValue pickleLoads(std::string_view data);   // throws PickleError
std::string pickleDumps(const PyValue& value);  // protocol 3; throws PickleError on a cycle

}  // namespace gantrel
