/*
 * Sends the Kestrix configuration bytes and the reset flag as the two arguments of one
 * set_kestrixrsc call.
 */
#include "transfer/core/kestrixupload.h"

namespace gantrel {

Value sendKestrix(DeviceService& service, std::string data, bool reset) {
    ValueList params;
    params.reserve(2);
    params.emplace_back(Value::bytes(std::move(data)));
    params.emplace_back(reset);
    return service.call("set_kestrixrsc", params);
}

}  // namespace gantrel
