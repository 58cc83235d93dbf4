"""The XML-RPC front end: dispatch with recorded calls, removed methods,
injected faults, latency and silence."""
import collections
import socketserver
import threading
import time
from xmlrpc.client import Fault
from xmlrpc.server import SimpleXMLRPCRequestHandler, SimpleXMLRPCServer

from .device import SERVICE_METHODS

FAULT_KINDS = ("fault", "hang", "wrongtype")


class Behaviour:
    """How the service misbehaves, and what it was asked; shared between the
    XML-RPC threads and the control channel."""

    def __init__(self, hang_seconds=30.0):
        self._cond = threading.Condition()
        self.calls = []
        self.counts = collections.Counter()
        self.faults = {}
        self.removed = set()
        self.latency = 0.0
        self.hang_seconds = float(hang_seconds)
        self.silenced = False
        self.silenced_requests = 0
        self._release_gen = 0
        self._stopping = False

    # Calls ------------------------------------------------------------------
    def record(self, method):
        with self._cond:
            self.calls.append(method)
            self.counts[method] += 1

    def reset_calls(self):
        with self._cond:
            self.calls.clear()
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
            return {
                "calls_count": dict(self.counts),
                "faults": {m: dict(f) for m, f in self.faults.items()},
                "removed": sorted(self.removed),
                "latency": self.latency,
                "hang_seconds": self.hang_seconds,
                "silenced": self.silenced,
                "silenced_requests": self.silenced_requests,
            }


def wrong_value(result):
    """A reply of the wrong type for a method that answered `result`."""
    return 42 if isinstance(result, str) else "wrong type"


class RequestHandler(SimpleXMLRPCRequestHandler):
    protocol_version = "HTTP/1.1"   # keep-alive between calls
    rpc_paths = ("/", "/RPC2")

    def do_POST(self):
        behaviour = self.server.behaviour
        if behaviour.silenced:
            # Take the request and never answer it: a device that dropped
            # off the network mid-conversation.
            length = int(self.headers.get("content-length", 0) or 0)
            while length > 0:
                chunk = self.rfile.read(min(length, 65536))
                if not chunk:
                    break
                length -= len(chunk)
            behaviour.wait_while_silenced()
            self.close_connection = True
            return
        if behaviour.latency > 0:
            time.sleep(behaviour.latency)
        self.server.device.peer.address = self.client_address[0]
        super().do_POST()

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

    def system_listMethods(self):
        removed = self.behaviour.removed
        return [m for m in super().system_listMethods() if m not in removed]

    def listed_methods(self):
        return self.system_listMethods()

    def _dispatch(self, method, params):
        behaviour = self.behaviour
        behaviour.record(method)
        if method in behaviour.removed:
            # The same answer a service gives for a method it never had.
            raise Exception(f'method "{method}" is not supported')
        fault = behaviour.take_fault(method)
        kind = fault["kind"] if fault else None
        if kind == "fault":
            raise Fault(fault["code"], fault["text"])
        if kind == "hang":
            behaviour.hang(fault["seconds"])
        result = super()._dispatch(method, params)
        if kind == "wrongtype":
            return fault["value"] if "value" in fault else wrong_value(result)
        return result
