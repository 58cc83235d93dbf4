#pragma once
// A failure of moving a file between the desktop and the device that is not
// a remote call: reading, compressing, extracting. what() is plain text and
// names the file concerned.

#include <stdexcept>
#include <string>

namespace gantrel {

class TransferError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace gantrel
