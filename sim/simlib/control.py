"""The control channel: one JSON object per line in, one per line out, on a
port of its own so that the service's method list never shows it."""
import base64
import json
import socketserver

from . import archives, chaos, tables, wire

LOGS = ("plc", "app")
TABLES = ("inputs", "outputs")


class Commands:
    def __init__(self, device, behaviour, rpc):
        self.device = device
        self.behaviour = behaviour
        self.rpc = rpc

    def run(self, command):
        if not isinstance(command, dict):
            raise ValueError("a command is a JSON object")
        name = command.get("cmd")
        handler = getattr(self, f"cmd_{name}", None) if isinstance(name, str) else None
        if handler is None:
            raise ValueError(f"unknown command {name!r}")
        reply = handler(command) or {}
        reply["ok"] = True
        return reply

    @staticmethod
    def _log(command):
        log = command.get("log")
        if log not in LOGS:
            raise ValueError("log must be \"plc\" or \"app\"")
        return log

    @staticmethod
    def _method(command):
        method = command.get("method")
        if not isinstance(method, str) or not method:
            raise ValueError("method must be a method name")
        return method

    def cmd_ping(self, command):
        return {}

    def cmd_state(self, command):
        state = self.device.snapshot()
        state.update(self.behaviour.snapshot())
        state["methods"] = self.rpc.listed_methods()
        return state

    def cmd_calls(self, command):
        return {"calls": list(self.behaviour.calls)}

    def cmd_call_log(self, command):
        entries = self.behaviour.call_entries()
        method = command.get("method")
        if method is not None:
            entries = [e for e in entries if e["method"] == method]
        return {"calls": entries}

    def cmd_chaos(self, command):
        """{"cmd":"chaos","seed":S,...} switches chaos mode on (see chaos.py);
        "on": false switches it off. Replies with its figures so far."""
        if command.get("on", True) is False:
            was = self.behaviour.chaos
            self.behaviour.chaos = None
            return {"chaos": was.snapshot() if was else None}
        if "seed" not in command:
            if self.behaviour.chaos is None:
                raise ValueError("chaos mode is off; give a seed to switch it on")
            return {"chaos": self.behaviour.chaos.snapshot()}
        mode = chaos.Chaos(int(command["seed"]), command.get("rate", 0.3),
                           command.get("hang_seconds", 3.0), command.get("huge_bytes", 4 << 20),
                           tuple(command.get("kinds", chaos.KINDS)))
        self.behaviour.chaos = mode
        return {"chaos": mode.snapshot()}

    def cmd_reset_calls(self, command):
        self.behaviour.reset_calls()

    def cmd_fault(self, command):
        self.behaviour.set_fault(self._method(command), command)

    def cmd_clear_faults(self, command):
        self.behaviour.clear_faults(command.get("method"))

    def cmd_release(self, command):
        self.behaviour.release()

    def cmd_remove_method(self, command):
        self.behaviour.removed.add(self._method(command))

    def cmd_restore_method(self, command):
        self.behaviour.removed.discard(self._method(command))

    def cmd_silence(self, command):
        self.behaviour.set_silence(bool(command.get("on", True)))

    @staticmethod
    def _bytes_or_text(command):
        """{"hex": …} or {"base64": …} as given, else "text" in UTF-8."""
        data = wire.decode_bytes(command)
        if data is None:
            data = str(command.get("text", "")).encode("utf-8")
        return data

    def cmd_log_append(self, command):
        self.device.log_append(self._log(command), self._bytes_or_text(command))

    def cmd_log_restart(self, command):
        self.device.log_restart(self._log(command), self._bytes_or_text(command))

    def cmd_log_unreadable(self, command):
        log = self._log(command)
        with self.device.lock:
            self.device.log_unreadable[log] = bool(command.get("on", True))

    def cmd_log(self, command):
        log = self._log(command)
        with self.device.lock:
            data = bytes(self.device.logs[log])
        return {"text": data.decode("utf-8", errors="replace"), "size": len(data),
                "base64": base64.b64encode(data).decode("ascii")}

    def cmd_poke(self, command):
        address = command.get("address")
        if not isinstance(address, int):
            raise ValueError("address must be an integer")
        self.device.poke(address, bytes.fromhex(str(command.get("hex", ""))))

    def cmd_set_image(self, command):
        size = command.get("size")
        self.device.set_image(wire.decode_bytes(command, "image"), size)

    def cmd_set_devices(self, command):
        if "value" not in command:
            raise ValueError("value missing (null: the demo devices)")
        value = command["value"]
        if value is not None:
            wire.typed_xml(value)      # refuse what could not be sent
        self.device.set_devices(value)

    def cmd_set_table(self, command):
        which = command.get("table")
        if which not in TABLES:
            raise ValueError('table must be "inputs" or "outputs"')
        data = wire.decode_bytes(command, "table")
        if data is None and command.get("value") is not None:
            protocol = command.get("protocol", tables.PICKLE_PROTOCOL)
            if not isinstance(protocol, int) or isinstance(protocol, bool):
                raise ValueError("protocol must be 0 to 4")
            data = tables.dumps(tables.from_json(command["value"]), protocol)
        self.device.set_table(which, data)

    def cmd_set_download(self, command):
        kind = command.get("kind")
        if kind not in (None, "tar", "zip"):
            raise ValueError('kind must be "tar", "zip" or absent (both)')
        data = wire.decode_bytes(command, "archive")
        if data is None and "members" in command:
            default = "zip" if kind == "zip" else "tar.gz"
            data = archives.build(command.get("format", default), command["members"])
        self.device.set_download(kind, data)

    def cmd_set(self, command):
        key = command.get("key")
        value = command.get("value")
        device, behaviour = self.device, self.behaviour
        with device.lock:
            if key == "version":
                device.version_text = str(value)
            elif key == "access_level":
                device.access_level = int(value)
            elif key == "exitcode":
                device.set_exitcode(int(value))
            elif key == "latency":
                behaviour.latency = float(value)
            elif key == "hang_seconds":
                behaviour.hang_seconds = float(value)
            elif key == "log_interval":
                device.log_interval = float(value)
            elif key in ("kestrix_result", "set_config_result"):
                setattr(device, key, None if value is None else
                        (int(value) if key == "kestrix_result" else bool(value)))
            elif key == "resetpandrel_result":
                device.resetpandrel_result = int(value)
            elif key in ("upload_result", "uploadclean_result"):
                setattr(device, key, bool(value))
            elif key == "ps_running":
                device.ps_running = bool(value)
            elif key == "setvalue_refuse":
                device.set_setvalue_refusals(value)
            elif key in ("upload_fail_from", "upload_fail_as", "upload_refuse_name"):
                device.set_upload_rules(**{key[len("upload_"):]: value})
            elif key == "config":
                if not isinstance(value, dict):
                    raise ValueError("config must be an object")
                device.config.update(value)
                device.settle_services()
            elif key == "service_config":
                if not isinstance(value, dict):
                    raise ValueError("service_config must be an object")
                device.config = dict(value)
                device.settle_services()
            else:
                raise ValueError(f"unknown key {key!r}")


class _Handler(socketserver.StreamRequestHandler):
    def handle(self):
        for line in self.rfile:
            line = line.strip()
            if not line:
                continue
            try:
                reply = self.server.commands.run(json.loads(line))
            except Exception as exc:  # every failure is a reply, never a dead channel
                reply = {"ok": False, "error": str(exc)}
            self.wfile.write((json.dumps(reply) + "\n").encode("utf-8"))
            self.wfile.flush()


class ControlServer(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, commands):
        super().__init__(address, _Handler)
        self.commands = commands
