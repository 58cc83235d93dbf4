#include "service/serviceclient.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include <arpa/inet.h>
#include "service/curlapi.h"
#include "service/replydecoder.h"
#include "service/requestbody.h"
#include "service/timeout.h"

namespace gantrel {

namespace {

using Clock = std::chrono::steady_clock;

bool isHostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '.' || c == '-' || c == '_';
}


[[noreturn]] void badAddress(const std::string& address, int port) {
    throw TransportError(TransportError::Kind::BadRequest,
                         "invalid device address \"" + address + "\" port " +
                             std::to_string(port));
}

// The host part of the URL: a host name, an IPv4 address or an IPv6 address
// (with or without brackets, optionally with a zone). Nothing else gets in,
// so the typed text cannot add a path, a user or a second host.
std::string urlHost(const std::string& address, int port) {
    std::string a = address;
    if (a.size() >= 2 && a.front() == '[' && a.back() == ']') a = a.substr(1, a.size() - 2);
    if (a.empty() || a.size() > 253) badAddress(address, port);
    if (a.find(':') == std::string::npos) {
        for (char c : a)
            if (!isHostChar(c)) badAddress(address, port);
        return a;
    }
    std::string zone;
    if (auto pct = a.find('%'); pct != std::string::npos) {
        zone = a.substr(pct + 1);
        a.resize(pct);
        if (zone.empty()) badAddress(address, port);
        for (char c : zone)
            if (!isHostChar(c)) badAddress(address, port);
    }
    in6_addr parsed{};
    if (inet_pton(AF_INET6, a.c_str(), &parsed) != 1) badAddress(address, port);
    return "[" + a + (zone.empty() ? "" : "%25" + zone) + "]";
}

bool startsWithNoCase(const char* p, size_t n, const char* prefix) {
    size_t len = std::strlen(prefix);
    return n >= len && strncasecmp(p, prefix, len) == 0;
}

}  // namespace

// The curl handle and the state of the call in progress.
struct ServiceClient::Transfer {
    const CurlApi& api;
    CURL* curl = nullptr;
    curl_slist* headers = nullptr;
    char errorText[CURL_ERROR_SIZE] = {};

    // The request, read by curl as it sends.
    const RequestBody* request = nullptr;
    std::uint64_t sent = 0;

    // The reply, decoded as it arrives.
    ReplyDecoder reply;
    std::exception_ptr replyFailure;  // why onData stopped the transfer
    bool encoded = false;
    bool headed = false;   // a response's status line came
    bool started = false;  // the first byte of this response's body came
    bool discard = false;  // an error page: its status alone fails the call

    int timeoutSeconds = kTimeoutProbeSeconds;
    Clock::time_point lastActivity;
    // The floor speed: the last moment the bytes moved within one second
    // reached kFloorBytesPerSecond, and the second being counted now. A
    // device that trickles a byte at a time never falls silent, but it
    // stays below the floor for the whole time-out.
    Clock::time_point lastFast, secondStart;
    curl_off_t secondFrom = 0;
    bool tooSlow = false;
    // The most that has moved so far. Only going past it counts as activity:
    // when a kept connection turns out dead, curl sends the request again on
    // a new one, and that repeat must not restart the time-out, or a device
    // that holds each request and then drops it stalls a call for several
    // time-outs.
    curl_off_t mostDown = 0, mostUp = 0;
    bool timedOut = false;
    std::atomic<bool> cancelled{false};
    // Each call's number, and the number of the call an interrupt was meant
    // for: an interrupt that comes after its call ended reaches no later one.
    std::atomic<std::uint64_t> serial{0};
    std::atomic<std::uint64_t> interrupted{0};

    Transfer() : api(curlApi()) {
        curl = api.easy_init();
        headers = api.slist_append(headers, "Content-Type: text/xml");
        // A body over 1 MB would otherwise wait for a "100 Continue" the
        // service never sends.
        headers = api.slist_append(headers, "Expect:");
    }
    ~Transfer() {
        api.slist_free_all(headers);
        if (curl) api.easy_cleanup(curl);
    }

    void startCall(const RequestBody& body) {
        request = &body;
        sent = 0;
        reply.reset();
        replyFailure = nullptr;
        encoded = headed = started = discard = false;
    }

    void touch() { lastActivity = Clock::now(); }

    // A header is no sign of progress: a device that sends "102 Processing"
    // every half second would otherwise hold a call for ever.
    static size_t onHeader(char* data, size_t, size_t n, void* self) {
        auto* t = static_cast<Transfer*>(self);
        if (startsWithNoCase(data, n, "HTTP/")) {  // a new response
            t->headed = true;
            t->encoded = t->started = t->discard = false;
            t->reply.reset();
        }
        if (startsWithNoCase(data, n, "Content-Encoding:")) t->encoded = true;
        return n;
    }

    static size_t onData(char* data, size_t, size_t n, void* self) {
        auto* t = static_cast<Transfer*>(self);
        t->touch();
        try {
            if (!t->started) {
                t->started = true;
                long status = 0;
                t->api.easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
                t->discard = status != 200;
                curl_off_t length = -1;
                if (!t->discard &&
                    t->api.easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
                        CURLE_OK &&
                    length > 0) {
                    const auto announced = static_cast<std::uint64_t>(length);
                    if (!t->encoded) {
                        // The reply's own size: a bound for its byte string.
                        ReplyDecoder::checkAnnouncedSize(announced);
                        t->reply.expectBytes(announced / 4 * 3 + 3);
                    } else {
                        // Compressed: no bound, but the bytes of an archive
                        // or other dense data are about as many as the
                        // compressed base64 text.
                        t->reply.expectBytes(announced);
                    }
                }
            }
            if (!t->discard) t->reply.feed(data, n);
        } catch (...) {
            t->replyFailure = std::current_exception();
            return 0;
        }
        return n;
    }

    static size_t onRead(char* buffer, size_t size, size_t count, void* self) {
        auto* t = static_cast<Transfer*>(self);
        const size_t n = t->request ? t->request->read(t->sent, buffer, size * count) : 0;
        t->sent += n;
        return n;
    }

    // curl goes back when it sends the request again on a new connection.
    static int onSeek(void* self, curl_off_t offset, int origin) {
        auto* t = static_cast<Transfer*>(self);
        if (origin != SEEK_SET || offset < 0 || !t->request ||
            static_cast<std::uint64_t>(offset) > t->request->size())
            return CURL_SEEKFUNC_CANTSEEK;
        t->sent = static_cast<std::uint64_t>(offset);
        return CURL_SEEKFUNC_OK;
    }

    static int onProgress(void* self, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
        auto* t = static_cast<Transfer*>(self);
        if (t->cancelled || t->interrupted == t->serial) return 1;
        const auto now = Clock::now();
        const std::chrono::seconds timeout(t->timeoutSeconds);
        if (down > t->mostDown || up > t->mostUp) {
            t->mostDown = std::max(down, t->mostDown);
            t->mostUp = std::max(up, t->mostUp);
            t->touch();
        } else if (now - t->lastActivity >= timeout) {
            t->timedOut = true;
            return 1;
        }
        const curl_off_t moved = t->mostDown + t->mostUp;
        if (moved - t->secondFrom >= kFloorBytesPerSecond) t->lastFast = now;
        if (now - t->secondStart >= std::chrono::seconds(1)) {
            t->secondStart = now;
            t->secondFrom = moved;
        }
        if (now - t->lastFast >= timeout) {
            t->timedOut = t->tooSlow = true;
            return 1;
        }
        return 0;
    }
};

ServiceClient::ServiceClient(const std::string& address, int port)
    : transfer_(std::make_unique<Transfer>()) {
    if (port < 1 || port > 65535) badAddress(address, port);
    url_ = "http://" + urlHost(address, port) + ":" + std::to_string(port) + "/RPC2";
    where_ = address + ":" + std::to_string(port);
    if (!transfer_->curl)
        throw TransportError(TransportError::Kind::Other, "cannot set up an HTTP client");
    CURL* c = transfer_->curl;
    const auto setopt = transfer_->api.easy_setopt;
    setopt(c, CURLOPT_URL, url_.c_str());
    setopt(c, CURLOPT_PROTOCOLS_STR, "http");
    setopt(c, CURLOPT_PROXY, "");  // the device is on the local network
    setopt(c, CURLOPT_NOSIGNAL, 1L);
    setopt(c, CURLOPT_POST, 1L);
    setopt(c, CURLOPT_HTTPHEADER, transfer_->headers);
    setopt(c, CURLOPT_USERAGENT, "Gantrel");
    setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip");
    setopt(c, CURLOPT_ERRORBUFFER, transfer_->errorText);
    setopt(c, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    setopt(c, CURLOPT_HEADERDATA, transfer_.get());
    setopt(c, CURLOPT_WRITEFUNCTION, &Transfer::onData);
    setopt(c, CURLOPT_WRITEDATA, transfer_.get());
    // No POSTFIELDS: the body always comes from the read callback.
    setopt(c, CURLOPT_READFUNCTION, &Transfer::onRead);
    setopt(c, CURLOPT_READDATA, transfer_.get());
    setopt(c, CURLOPT_SEEKFUNCTION, &Transfer::onSeek);
    setopt(c, CURLOPT_SEEKDATA, transfer_.get());
    setopt(c, CURLOPT_NOPROGRESS, 0L);
    setopt(c, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
    setopt(c, CURLOPT_XFERINFODATA, transfer_.get());
}

ServiceClient::~ServiceClient() = default;

Value ServiceClient::call(const std::string& method, const ValueList& params) {
    // Encoding first: a value the wire cannot carry fails here, before any
    // byte leaves.
    const RequestBody request(method, params);
    if (transfer_->cancelled)
        throw TransportError(TransportError::Kind::Other, "call cancelled (" + method + " at " + where_ + ")");

    Transfer& t = *transfer_;
    const CurlApi& api = t.api;
    CURL* c = t.curl;
    t.startCall(request);
    ++t.serial;
    t.timeoutSeconds = std::max(1, socketTimeout());
    t.timedOut = t.tooSlow = false;
    t.mostDown = t.mostUp = 0;
    t.errorText[0] = '\0';
    t.touch();
    t.lastFast = t.secondStart = t.lastActivity;
    t.secondFrom = 0;
    api.easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(t.timeoutSeconds));
    api.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.size()));

    CURLcode rc = api.easy_perform(c);
    t.request = nullptr;

    // Error texts name the device and the method, never the request body:
    // set_config carries the MQTT password.
    const std::string origin = method + " at " + where_;
    const std::string context = " (" + origin + ")";
    auto fail = [&](TransportError::Kind kind, const std::string& what) -> Value {
        t.reply.reset();
        throw TransportError(kind, what + context);
    };
    using K = TransportError::Kind;
    if (rc != CURLE_OK) {
        long osErrno = 0;
        api.easy_getinfo(c, CURLINFO_OS_ERRNO, &osErrno);
        std::string detail = t.errorText[0] ? t.errorText : api.easy_strerror(rc);
        switch (rc) {
        case CURLE_COULDNT_RESOLVE_HOST: return fail(K::Unreachable, "unknown host");
        case CURLE_COULDNT_CONNECT:
            if (osErrno == ECONNREFUSED) return fail(K::Refused, "connection refused");
            return fail(K::Unreachable, "device unreachable: " + detail);
        case CURLE_OPERATION_TIMEDOUT:
            return fail(K::Timeout, "no connection within " + std::to_string(t.timeoutSeconds) + " s");
        case CURLE_ABORTED_BY_CALLBACK:
            if (t.cancelled) return fail(K::Other, "call cancelled");
            if (t.interrupted == t.serial) return fail(K::Other, "call interrupted");
            if (t.tooSlow)
                return fail(K::Timeout, "slower than " + std::to_string(kFloorBytesPerSecond) +
                                            " bytes a second for " +
                                            std::to_string(t.timeoutSeconds) + " s");
            if (t.timedOut)
                return fail(K::Timeout,
                            "no answer for " + std::to_string(t.timeoutSeconds) + " s");
            return fail(K::Other, detail);
        case CURLE_WRITE_ERROR:
            if (t.replyFailure) {
                try {
                    std::rethrow_exception(t.replyFailure);
                } catch (const TransportError& e) {
                    return fail(e.kind(), e.what());
                } catch (const std::bad_alloc&) {
                    return fail(K::Other, "out of memory for the reply");
                } catch (...) {
                }
            }
            return fail(K::Other, "connection failed: " + detail);
        case CURLE_BAD_CONTENT_ENCODING:
            return fail(K::Malformed, "reply cannot be decompressed");
        case CURLE_GOT_NOTHING: return fail(K::Other, "connection closed without a reply");
        case CURLE_OUT_OF_MEMORY:
            // What libcurl says of a header line over its limit (100 KB),
            // which no device that means well sends.
            if (t.headed && !t.started)
                return fail(K::Malformed, "reply header too large (or out of memory)");
            return fail(K::Other, "out of memory");
        default: return fail(K::Other, "connection failed: " + detail);
        }
    }
    long status = 0;
    api.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) return fail(K::HttpStatus, "HTTP status " + std::to_string(status));

    try {
        Value result = t.reply.finish();
        // A reply of the wrong shape is found later, by whoever reads it.
        result.setOrigin(origin);
        return result;
    } catch (const TransportError& e) {
        return fail(e.kind(), e.what());
    } catch (const Fault& f) {
        t.reply.reset();
        throw Fault(f.code(), f.text(), origin);
    } catch (const std::bad_alloc&) {
        // A reply near the size bound may not fit in memory once decoded.
        return fail(K::Other, "out of memory for the reply");
    }
}

void ServiceClient::cancel() { transfer_->cancelled = true; }

void ServiceClient::interrupt() { transfer_->interrupted = transfer_->serial.load(); }

}  // namespace gantrel
