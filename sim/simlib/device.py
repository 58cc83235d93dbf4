"""The state of one simulated controller and the service methods on it.

Every public method without a leading underscore in SERVICE_METHODS is a
remote method; the RPC front end registers them by name. All state changes
happen under one lock, so the threaded server may call in parallel."""
import datetime
import gzip
import io
import os
import pickle
import shutil
import tarfile
import tempfile
import threading
import zipfile
from xmlrpc.client import Binary, Fault

from . import acl, demo

LOG_NO_ACCESS = b"\x16"
LOG_RESTARTED = b"\x19"

# Fault codes of the service's own refusals.
FAULT_ARGUMENT = 2
FAULT_PATH = 3

SERVICE_METHODS = (
    "xmlmodus", "version", "plcexitcode", "plcstart", "plcstop",
    "psstart", "psstop", "ps_devices", "ps_inps", "ps_outs", "ps_values",
    "ps_setvalue", "load_plclog", "load_applog", "get_config", "set_config",
    "get_filelist", "plcslaverunning", "mqttrunning", "plcdownload",
    "plcupload", "plcuploadclean", "get_kestrixrsc", "set_kestrixrsc",
    "get_procimg", "resetpandrel",
)


def version_tuple(text):
    """Leading whole numbers of a dotted version text ("0.5.9" -> (0, 5, 9));
    parsing stops at the first part that is not a whole number."""
    parts = []
    for part in str(text).split("."):
        if not part.isdigit():
            break
        parts.append(int(part))
    return tuple(parts)


def _is_int(value):
    return isinstance(value, int) and not isinstance(value, bool)


def _binary_bytes(value, what):
    if isinstance(value, Binary):
        return value.data
    if isinstance(value, (bytes, bytearray)):
        return bytes(value)
    raise Fault(FAULT_ARGUMENT, f"{what} must be a byte string")


class Device:
    def __init__(self, *, version="1.0.0", access_level=4, program_dir=None,
                 service_config=None, log_interval=1.0, logs=None):
        self.lock = threading.RLock()
        self.peer = threading.local()
        self._workdir = tempfile.mkdtemp(prefix="sorbelsim-")
        if program_dir:
            self.program_dir = os.path.realpath(program_dir)
            os.makedirs(self.program_dir, exist_ok=True)
        else:
            self.program_dir = os.path.join(self._workdir, "program")
            os.makedirs(self.program_dir)
            for name, text in demo.PROGRAM_FILES.items():
                path = os.path.join(self.program_dir, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
        self.kestrix_path = os.path.join(self._workdir, demo.KESTRIX_NAME)
        with open(self.kestrix_path, "wb") as f:
            f.write(demo.KESTRIX)

        self.version_text = str(version)
        self.access_level = int(access_level)
        legacy = version_tuple(self.version_text)[:2] < (0, 6)
        self.config = dict(service_config) if service_config is not None else demo.config(legacy)

        self.running = False
        self.last_exit = 0
        self.ps_running = False
        self.image = demo.initial_image()
        self.counter = 0
        self.cycles = 0
        self.log_interval = float(log_interval)
        self.logs = {"plc": bytearray(), "app": bytearray()}
        self.log_unreadable = {"plc": False, "app": False}
        self.log_restart_pending = {"plc": False, "app": False}

        # Results the tests may force through the control channel.
        self.kestrix_result = None        # None: 0 for any non-empty file
        self.resetpandrel_result = 0
        self.upload_result = True
        self.uploadclean_result = True
        self.set_config_result = None     # None: decided by checking the values

        for name, text in (logs or {}).items():
            self.logs[name] += text.encode("utf-8")
        self._service_log(f"Sorbel {self.version_text} started")
        if self.config.get("autostart") in (1, "1"):
            self._start()

    # ----------------------------------------------------------------- helpers

    def close(self):
        shutil.rmtree(self._workdir, ignore_errors=True)

    def _service_log(self, text):
        stamp = datetime.datetime.now().strftime("%Y-%m-%d %H:%M:%S")
        self.logs["plc"] += f"{stamp} INFO {text}\n".encode("utf-8")

    def _program_name(self):
        return str(self.config.get("plcprogram", "none.py"))

    def _program_present(self):
        path = os.path.join(self.program_dir, self._program_name())
        return os.path.isfile(path)

    def _start(self):
        if self.running:
            return
        if not self._program_present():
            self.last_exit = -2
            self._service_log(f"PLC program {self._program_name()} not found")
            return
        self.running = True
        self._service_log(f"PLC program {self._program_name()} started")
        self.logs["app"] += f"{self._program_name()}: starting\n".encode("utf-8")

    def _stop(self, code=0):
        if self.running:
            self.running = False
            self._service_log(f"PLC program {self._program_name()} stopped")
        self.last_exit = code

    def set_exitcode(self, code):
        """The program's run state as plcexitcode reports it: -1 running,
        anything else ended with that code."""
        with self.lock:
            if code == -1:
                self.running = True
                self.last_exit = 0
            else:
                was = self.running
                self.running = False
                self.last_exit = code
                if was:
                    self._service_log(f"PLC program {self._program_name()} exited with code {code}")

    def tick(self):
        """One period of the running program: a line in its log."""
        with self.lock:
            if not self.running:
                return
            self.cycles += 1
            temp = int.from_bytes(self.image[14:16], "big", signed=True)
            line = f"cycle {self.cycles} ✓ counter={self.counter} temperature={temp / 10:.1f} °C\n"
            self.logs["app"] += line.encode("utf-8")
            if self.cycles % 10 == 0:
                self._service_log(f"PLC program running, {self.cycles} cycles")

    def _advance_inputs(self):
        """The program's inputs move while it runs: one step per image read."""
        self.counter = (self.counter + 1) & 0xFFFFFFFF
        c = self.counter
        self.image[0] = c & 0xFF
        self.image[2:4] = (0x0200 if (c >> 4) & 1 else 0).to_bytes(2, "little")
        self.image[8:12] = c.to_bytes(4, "little")
        self.image[12:14] = ((c * 37) & 0xFFFF).to_bytes(2, "big")
        self.image[14:16] = (((c % 81) - 40) * 10).to_bytes(2, "big", signed=True)
        self.image[30] = (c >> 3) & 0xFF

    def poke(self, address, data):
        with self.lock:
            if address < 0 or address + len(data) > len(self.image):
                raise ValueError("address range outside the process image")
            self.image[address:address + len(data)] = data

    def log_append(self, log, text):
        with self.lock:
            self.logs[log] += text.encode("utf-8")

    def log_restart(self, log, text=""):
        with self.lock:
            self.logs[log] = bytearray(text.encode("utf-8"))
            self.log_restart_pending[log] = True

    def files(self):
        result = []
        for root, dirs, names in os.walk(self.program_dir):
            dirs.sort()
            rel = os.path.relpath(root, self.program_dir)
            for name in sorted(names):
                result.append(name if rel == "." else f"{rel}/{name}".replace(os.sep, "/"))
        return result

    def snapshot(self):
        with self.lock:
            return {
                "running": self.running,
                "exitcode": self.plcexitcode(),
                "ps_running": self.ps_running,
                "access_level": self.access_level,
                "version": self.version_text,
                "config": dict(self.config),
                "files": self.files(),
                "program_dir": self.program_dir,
                "kestrix_file": self.kestrix_path,
                "image": self.image.hex(),
                "logs": {k: len(v) for k, v in self.logs.items()},
                "log_unreadable": dict(self.log_unreadable),
                "log_interval": self.log_interval,
                "kestrix_result": self.kestrix_result,
                "resetpandrel_result": self.resetpandrel_result,
                "upload_result": self.upload_result,
                "uploadclean_result": self.uploadclean_result,
                "set_config_result": self.set_config_result,
            }

    # --------------------------------------------------------- remote methods

    def xmlmodus(self):
        with self.lock:
            return self.access_level

    def version(self):
        with self.lock:
            return self.version_text

    def plcexitcode(self):
        with self.lock:
            return -1 if self.running else self.last_exit

    def plcstart(self):
        with self.lock:
            self._start()
            return True

    def plcstop(self):
        with self.lock:
            self._stop(0)
            return True

    def psstart(self):
        with self.lock:
            self.ps_running = True
            return True

    def psstop(self):
        with self.lock:
            self.ps_running = False
            return True

    def ps_devices(self):
        return [[pos, name] for pos, name in demo.DEVICES]

    def ps_inps(self):
        return Binary(pickle.dumps(demo.INPUTS))

    def ps_outs(self):
        return Binary(pickle.dumps(demo.OUTPUTS))

    def ps_values(self):
        with self.lock:
            if self.running:
                self._advance_inputs()
            return Binary(bytes(self.image))

    def ps_setvalue(self, position, name, value):
        def refuse(message):
            return [position, name, False, message]

        devices = dict(demo.DEVICES)
        if not _is_int(position) or position not in devices:
            return refuse(f"No device at position {position!r}")
        if not isinstance(name, str):
            return refuse("IO name must be a text")
        if any(e[0] == name for e in demo.INPUTS[position]):
            return refuse(f"'{name}' is an input and can not be set")
        entry = next((e for e in demo.OUTPUTS[position] if e[0] == name), None)
        if entry is None:
            return refuse(f"No output '{name}' on device {devices[position]}")
        length, address, bit = entry[1], entry[2], entry[4]
        order = entry[5] if len(entry) > 5 else "little"
        signed = len(entry) > 6 and entry[6] is True
        with self.lock:
            if bit >= 0:
                if not (isinstance(value, bool) or (_is_int(value) and value in (0, 1))):
                    return refuse(f"Value {value!r} is not valid for a bit output")
                raw = int.from_bytes(self.image[address:address + length], order)
                raw = raw | (1 << bit) if value else raw & ~(1 << bit)
                self.image[address:address + length] = raw.to_bytes(length, order)
                return [position, name, True, ""]
            if not _is_int(value):
                return refuse(f"Value {value!r} is not an integer")
            lo, hi = (-(1 << (8 * length - 1)), (1 << (8 * length - 1)) - 1) if signed \
                else (0, (1 << (8 * length)) - 1)
            if not lo <= value <= hi:
                return refuse(f"Value {value} out of range {lo} to {hi}")
            self.image[address:address + length] = value.to_bytes(length, order, signed=signed)
            return [position, name, True, ""]

    def _load_log(self, log, start, count):
        if not _is_int(start) or not _is_int(count) or start < 0 or count < 0:
            raise Fault(FAULT_ARGUMENT, "start and count must be whole numbers of 0 or more")
        with self.lock:
            if self.log_unreadable[log]:
                return Binary(LOG_NO_ACCESS)
            data = self.logs[log]
            if self.log_restart_pending[log] or start > len(data):
                # The file is shorter than what the reader has seen: it was
                # started afresh, so the reader must begin again at 0.
                self.log_restart_pending[log] = False
                return Binary(LOG_RESTARTED)
            return Binary(bytes(data[start:start + count]))

    def load_plclog(self, start, count):
        return self._load_log("plc", start, count)

    def load_applog(self, start, count):
        return self._load_log("app", start, count)

    def get_config(self):
        with self.lock:
            return dict(self.config)

    def _config_errors(self, config):
        legacy = version_tuple(self.version_text)[:2] < (0, 6)
        errors = []
        for key, value in config.items():
            if not isinstance(key, str):
                errors.append(f"key {key!r} is not a text")
            elif key in demo.FLAG_KEYS and not (_is_int(value) and value in (0, 1)):
                errors.append(f"{key} must be 0 or 1")
            elif key in demo.INT_KEYS and not _is_int(value):
                errors.append(f"{key} must be an integer")
            elif key in demo.TEXT_KEYS and not isinstance(value, str):
                errors.append(f"{key} must be a text")
            elif key == "pythonversion" and not (_is_int(value) and value in (2, 3)):
                errors.append("pythonversion must be 2 or 3")
            elif key == "xmlrpc" and not (_is_int(value) and 0 <= value <= (3 if legacy else 1)):
                errors.append("xmlrpc out of range")
            elif key in demo.ACL_KEYS and not acl.is_valid(value, *demo.ACL_KEYS[key]):
                errors.append(f"{key}: acl format ist not okay - 1.2.3.4,0 5.6.7.8,1")
        return errors

    def set_config(self, config, restart):
        if not isinstance(config, dict):
            raise Fault(FAULT_ARGUMENT, "config must be a struct")
        with self.lock:
            errors = self._config_errors(config)
            if self.set_config_result is not None:
                ok = bool(self.set_config_result)
            else:
                ok = not errors
            if not ok:
                self._service_log("Settings refused: " + ("; ".join(errors) or "forced"))
                return False
            self.config.update(config)
            self._service_log("Settings saved")
            if restart:
                self._apply_settings()
            return True

    def _apply_settings(self):
        self._service_log("Service restarted with the new settings")
        text = self.config.get("xmlrpcacl")
        peer = getattr(self.peer, "address", None)
        if isinstance(text, str) and peer:
            level = acl.level_for(acl.parse(text, 0, 4), peer)
            if level >= 0:
                self.access_level = level
        if self.running:
            self._stop(0)
        if self.config.get("autostart") in (1, "1"):
            self._start()

    def get_filelist(self):
        with self.lock:
            return self.files()

    def plcslaverunning(self):
        with self.lock:
            return self.config.get("plcslave") in (1, "1")

    def mqttrunning(self):
        with self.lock:
            return self.config.get("mqtt") in (1, "1")

    def plcdownload(self, kind, with_config):
        if kind not in ("zip", "tar"):
            raise Fault(FAULT_ARGUMENT, f"unknown archive kind {kind!r}")
        buf = io.BytesIO()
        with self.lock:
            # Both archives hold the program under one folder "sorbel" and the
            # hardware configuration, when asked for, beside it.
            if kind == "tar":
                with tarfile.open(fileobj=buf, mode="w:gz") as tar:
                    tar.add(self.program_dir, arcname="sorbel", recursive=True)
                    if with_config:
                        tar.add(self.kestrix_path, arcname=demo.KESTRIX_NAME)
            else:
                with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as zf:
                    zf.writestr("sorbel/", b"")
                    for root, dirs, names in os.walk(self.program_dir):
                        dirs.sort()
                        rel = os.path.relpath(root, self.program_dir)
                        prefix = "sorbel/" if rel == "." else f"sorbel/{rel}/"
                        for d in dirs:
                            zf.writestr(f"{prefix}{d}/", b"")
                        for name in sorted(names):
                            zf.write(os.path.join(root, name), prefix + name)
                    if with_config:
                        zf.write(self.kestrix_path, demo.KESTRIX_NAME)
        return Binary(buf.getvalue())

    def _target_path(self, name):
        """Where an uploaded name lands, refusing every name that would
        leave the program folder."""
        if not isinstance(name, str) or name == "" or "\0" in name:
            raise Fault(FAULT_PATH, f"Invalid file name {name!r}")
        if name.startswith(("/", "\\")) or os.path.isabs(name):
            raise Fault(FAULT_PATH, f"Absolute file name refused: {name}")
        parts = name.split("/")
        if ".." in parts or any(p == "" for p in parts[:-1]) or parts[-1] in ("", "."):
            raise Fault(FAULT_PATH, f"File name leaves the program folder: {name}")
        root = os.path.realpath(self.program_dir)
        target = os.path.realpath(os.path.join(root, name))
        if not target.startswith(root + os.sep):
            raise Fault(FAULT_PATH, f"File name leaves the program folder: {name}")
        return target

    def plcupload(self, data, name):
        raw = _binary_bytes(data, "data")
        with self.lock:
            target = self._target_path(name)
            if not self.upload_result:
                self._service_log(f"Upload of {name} refused")
                return False
            try:
                content = gzip.decompress(raw)
            except (OSError, EOFError) as exc:
                raise Fault(FAULT_ARGUMENT, f"data is not gzip: {exc}") from None
            os.makedirs(os.path.dirname(target), exist_ok=True)
            # The folders just made may not be symlinks, but a folder that
            # already was one is caught by the path check above.
            tmp = target + ".part"
            with open(tmp, "wb") as f:
                f.write(content)
            os.replace(tmp, target)
            self._service_log(f"File {name} uploaded ({len(content)} bytes)")
            return True

    def plcuploadclean(self):
        with self.lock:
            if not self.uploadclean_result:
                return False
            for entry in os.listdir(self.program_dir):
                path = os.path.join(self.program_dir, entry)
                if os.path.isdir(path) and not os.path.islink(path):
                    shutil.rmtree(path)
                else:
                    os.remove(path)
            self._service_log("Program folder cleaned")
            return True

    def get_kestrixrsc(self):
        with self.lock:
            with open(self.kestrix_path, "rb") as f:
                return Binary(f.read())

    def set_kestrixrsc(self, data, reset):
        raw = _binary_bytes(data, "data")
        with self.lock:
            code = self.kestrix_result
            if code is None:
                code = 0 if raw else -1
            if code >= 0:
                with open(self.kestrix_path, "wb") as f:
                    f.write(raw)
                self._service_log("Kestrix configuration stored")
                if reset:
                    self._service_log("Pandrel reset" + (" failed" if code > 0 else ""))
            else:
                self._service_log(f"Kestrix configuration refused ({code})")
            return code

    def get_procimg(self):
        with self.lock:
            return Binary(bytes(self.image))

    def resetpandrel(self):
        with self.lock:
            self._service_log("Pandrel reset" + ("" if self.resetpandrel_result == 0 else " failed"))
            return self.resetpandrel_result
