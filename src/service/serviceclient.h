#pragma once
// XML-RPC over HTTP to one device service at http://<address>:<port>/RPC2.
// One libcurl handle per client, reused, so the connection stays open where
// the service allows it. Every call runs under the process-wide socket
// time-out (timeout.h), read afresh at each call: it bounds connecting and
// each silence on the socket, never the whole transfer, so a large reply on a
// slow link still arrives.

#include <memory>
#include <string>
#include <vector>

#include "service/deviceservice.h"

namespace gantrel {

class ServiceClient : public DeviceService {
public:
    // Throws TransportError(BadRequest) for an address that is not a host
    // name or an IP address, or a port outside 1..65535: the address text is
    // typed by the user and must not be able to change the URL's path.
    ServiceClient(const std::string& address, int port);
    ~ServiceClient() override;
    ServiceClient(const ServiceClient&) = delete;
    ServiceClient& operator=(const ServiceClient&) = delete;

    Value call(const std::string& method, const ValueList& params = {}) override;
    void cancel() override;
    void interrupt() override;

    const std::string& url() const { return url_; }

private:
    struct Transfer;
    std::string url_;
    std::string where_;  // "address:port" for error texts
    std::unique_ptr<Transfer> transfer_;
};

}  // namespace gantrel
