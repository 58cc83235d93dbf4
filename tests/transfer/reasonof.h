#pragma once
// The reason a transfer step gives for refusing.

#include <gtest/gtest.h>
#include <string>

#include "transfer/archive/transfererror.h"

namespace gantrel::test {

// The reason of the TransferError that `f` throws (its subject and what() in
// the given strings); Reason::Other and a failure when it throws none.
template <class F>
TransferError::Reason reasonOf(F f, std::string* subject = nullptr, std::string* what = nullptr) {
    try {
        f();
    } catch (const TransferError& e) {
        if (subject) *subject = e.subject();
        if (what) *what = e.what();
        return e.reason();
    }
    ADD_FAILURE() << "no TransferError";
    return TransferError::Reason::Other;
}

}  // namespace gantrel::test
