"""The XML-RPC front end: dispatch with recorded calls, removed methods,
injected faults and replies, latency and silence."""
import collections
import socketserver
import threading
import time
from xmlrpc.client import Fault, loads
from xmlrpc.server import SimpleXMLRPCRequestHandler, SimpleXMLRPCServer, gzip_encode

from . import wire
from .device import SERVICE_METHODS

FAULT_KINDS = ("fault", "hang", "wrongtype", "reply", "raw")


class Behaviour:
    """How the service misbehaves, and what it was asked; shared between the
    XML-RPC threads and the control channel."""

    def __init__(self, hang_seconds=30.0):
        self._cond = threading.Condition()
        self.calls = []
        self.call_log = []      # {"method": …, "params": […]} in typed JSON
        self.counts = collections.Counter()
        self.faults = {}
        self.removed = set()
        self.latency = 0.0
        self.hang_seconds = float(hang_seconds)
        self.silenced = False
        self.silenced_requests = 0
        self._release_gen = 0
        self._stopping = False
        self.chaos = None       # a chaos.Chaos while chaos mode is on

    # Calls ------------------------------------------------------------------
    def record(self, method, params):
        entry = {"method": method, "params": wire.to_json(list(params))}
        with self._cond:
            self.calls.append(method)
            self.call_log.append(entry)
            self.counts[method] += 1

    def call_entries(self):
        with self._cond:
            return [dict(e) for e in self.call_log]

    def reset_calls(self):
        with self._cond:
            self.calls.clear()
            self.call_log.clear()
            self.counts.clear()

    # Faults -----------------------------------------------------------------
    def set_fault(self, method, spec):
        kind = spec.get("kind")
        if kind not in FAULT_KINDS:
            raise ValueError(f"kind must be one of {', '.join(FAULT_KINDS)}")
        entry = {"kind": kind}
        if kind == "fault":
            entry["code"] = int(spec.get("code", 1))
            entry["text"] = str(spec.get("text", ""))
        if kind == "hang":
            entry["seconds"] = float(spec.get("seconds", self.hang_seconds))
        if kind == "wrongtype" and "value" in spec:
            entry["value"] = spec["value"]
        if kind == "reply":
            if "value" not in spec:
                raise ValueError("a reply needs a value")
            wire.typed_xml(spec["value"])        # refuse a bad value now, not at the call
            entry["value"] = spec["value"]
            entry["work"] = bool(spec.get("work", False))
        if kind == "raw":
            body = wire.decode_bytes(spec, "raw body")
            if body is None:
                body = str(spec.get("body", "")).encode("utf-8")
            entry["body"] = body
            entry["status"] = int(spec.get("status", 200))
            if spec.get("declared_length") is not None:
                entry["declared_length"] = int(spec["declared_length"])
        if spec.get("times") is not None:
            entry["times"] = int(spec["times"])
            if entry["times"] <= 0:
                raise ValueError("times must be 1 or more")
        with self._cond:
            self.faults[method] = entry

    def clear_faults(self, method=None):
        with self._cond:
            if method is None:
                self.faults.clear()
            else:
                self.faults.pop(method, None)
        self.release()

    def take_fault(self, method):
        with self._cond:
            entry = self.faults.get(method)
            if entry is None:
                return None
            if "times" in entry:
                entry["times"] -= 1
                if entry["times"] == 0:
                    del self.faults[method]
            return dict(entry)

    # Waiting ----------------------------------------------------------------
    def release(self):
        """Ends every hanging call."""
        with self._cond:
            self._release_gen += 1
            self._cond.notify_all()

    def hang(self, seconds):
        with self._cond:
            gen = self._release_gen
            self._cond.wait_for(lambda: self._stopping or self._release_gen != gen, seconds)

    def set_silence(self, on):
        with self._cond:
            self.silenced = bool(on)
            self._cond.notify_all()

    def wait_while_silenced(self):
        with self._cond:
            self.silenced_requests += 1
            self._cond.wait_for(lambda: self._stopping or not self.silenced)

    def stop(self):
        with self._cond:
            self._stopping = True
            self._cond.notify_all()

    def snapshot(self):
        with self._cond:
            faults = {m: dict(f) for m, f in self.faults.items()}
            for f in faults.values():
                if "body" in f:
                    f["body"] = f["body"].decode("utf-8", errors="replace")
            return {
                "calls_count": dict(self.counts),
                "faults": faults,
                "removed": sorted(self.removed),
                "latency": self.latency,
                "hang_seconds": self.hang_seconds,
                "silenced": self.silenced,
                "silenced_requests": self.silenced_requests,
            }


def wrong_value(result):
    """A reply of the wrong type for a method that answered `result`."""
    return 42 if isinstance(result, str) else "wrong type"


class RawReply(Exception):
    """Ends a request with a body written by a test instead of a reply."""

    def __init__(self, entry):
        super().__init__("raw reply")
        self.entry = entry


class RequestHandler(SimpleXMLRPCRequestHandler):
    protocol_version = "HTTP/1.1"   # keep-alive between calls
    rpc_paths = ("/", "/RPC2")

    def _read_body(self):
        length = int(self.headers.get("content-length", 0) or 0)
        chunks = []
        while length > 0:
            chunk = self.rfile.read(min(length, 65536))
            if not chunk:
                break
            chunks.append(chunk)
            length -= len(chunk)
        return b"".join(chunks)

    def do_POST(self):
        if not self.is_rpc_path_valid():
            self.report_404()
            return
        behaviour = self.server.behaviour
        if behaviour.silenced:
            # Take the request and never answer it: a device that dropped
            # off the network mid-conversation.
            self._read_body()
            behaviour.wait_while_silenced()
            self.close_connection = True
            return
        if behaviour.latency > 0:
            time.sleep(behaviour.latency)
        self.server.device.peer.address = self.client_address[0]
        chaos = behaviour.chaos.pick() if behaviour.chaos is not None else None
        try:
            data = self.decode_request_content(self._read_body())
            if data is None:
                return  # the refusal has been sent
            if chaos is not None:
                response = self._chaos_response(chaos, data)
                if response is None:
                    return
            else:
                response = self.server.respond(data)
        except RawReply as raw:
            self._send_raw(raw.entry)
            return
        except Exception:  # a fault in the simulator itself, as the base class reports it
            self.send_response(500)
            self.send_header("Content-length", "0")
            self.end_headers()
            return
        self.send_response(200)
        self.send_header("Content-type", "text/xml")
        if self.encode_threshold is not None and len(response) > self.encode_threshold \
                and self.accept_encodings().get("gzip", 0):
            response = gzip_encode(response)
            self.send_header("Content-Encoding", "gzip")
        self.send_header("Content-length", str(len(response)))
        self.end_headers()
        self.wfile.write(response)

    def _chaos_response(self, chaos, data):
        """The body chaos mode sends for this request, or None when it has
        answered (or dropped) the request itself."""
        kind, noise = chaos
        mode = self.server.behaviour.chaos
        if kind == "drop":
            self.close_connection = True
            return None
        if kind == "garbage":
            self._send_raw({"body": mode.garbage(noise), "status": 200})
            return None
        if kind == "fault":
            return mode.fault_body(noise)
        if kind == "huge":
            return mode.huge_body()
        if kind == "hang":
            self.server.behaviour.hang(mode.hang_seconds)
        response = self.server.respond(data, wrong_type=(kind == "wrongtype"))
        if kind == "truncated":
            self._send_raw({"body": mode.truncated(response, noise), "status": 200})
            return None
        return response

    def _send_raw(self, entry):
        body = entry["body"]
        self.send_response(entry["status"])
        self.send_header("Content-type", "text/xml")
        declared = entry.get("declared_length")
        self.send_header("Content-length", str(len(body) if declared is None else declared))
        self.end_headers()
        self.wfile.write(body)
        if declared is not None and declared != len(body):
            # The length was a lie: end the connection so the client sees it.
            self.close_connection = True

    def log_message(self, format, *args):  # noqa: A002 - signature of the base class
        pass


class SorbelServer(socketserver.ThreadingMixIn, SimpleXMLRPCServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, device, behaviour):
        super().__init__(address, requestHandler=RequestHandler, logRequests=False,
                         allow_none=True)
        self.device = device
        self.behaviour = behaviour
        self.register_introspection_functions()
        self.register_multicall_functions()
        for name in SERVICE_METHODS:
            self.register_function(getattr(device, name), name)
        self._request = threading.local()

    def system_listMethods(self):
        removed = self.behaviour.removed
        return [m for m in super().system_listMethods() if m not in removed]

    def listed_methods(self):
        return self.system_listMethods()

    def respond(self, data, wrong_type=False):
        """The reply body for one request. A raw reply set for the method,
        or for a call inside a multicall, replaces the whole body. With
        `wrong_type` the work is done and the reply has the wrong type."""
        self._request.raw = None
        try:
            params, method = loads(data, use_builtin_types=False)
            result = self._dispatch(method, params)
            result = wire.response_body(wrong_value(result) if wrong_type else result)
        except Fault as fault:
            result = wire.response_body(fault)
        except Exception as exc:
            result = wire.response_body(Fault(1, f"{type(exc)}:{exc}"))
        if self._request.raw is not None:
            raise RawReply(self._request.raw)
        return result

    def _dispatch(self, method, params):
        behaviour = self.behaviour
        behaviour.record(method, params)
        if method in behaviour.removed:
            # The same answer a service gives for a method it never had.
            raise Exception(f'method "{method}" is not supported')
        fault = behaviour.take_fault(method)
        kind = fault["kind"] if fault else None
        if kind == "fault":
            raise Fault(fault["code"], fault["text"])
        if kind == "raw":
            self._request.raw = fault
            return None
        if kind == "hang":
            behaviour.hang(fault["seconds"])
        if kind == "reply" and not fault["work"]:
            return wire.typed_value(fault["value"])
        result = super()._dispatch(method, params)
        if kind == "reply":
            return wire.typed_value(fault["value"])
        if kind == "wrongtype":
            return fault["value"] if "value" in fault else wrong_value(result)
        return result
