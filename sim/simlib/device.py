"""The state of one simulated controller and the service methods on it.

Every public method without a leading underscore in SERVICE_METHODS is a
remote method; the RPC front end registers them by name. All state changes
happen under one lock, so the threaded server may call in parallel."""
import datetime
import gzip
import io
import os
import shutil
import tarfile
import tempfile
import threading
import zipfile
from xmlrpc.client import Binary, Fault

from . import acl, demo, tables, wire

LOG_NO_ACCESS = b"\x16"
LOG_RESTARTED = b"\x19"

# Fault codes of the service's own refusals.
FAULT_ARGUMENT = 2
FAULT_PATH = 3
FAULT_STORE = 4
FAULT_PS_STOPPED = 5

# Leading bytes of the compressed forms a client might wrongly send.
_COMPRESSED_MAGIC = (b"\x1f\x8b", b"BZh", b"\xfd7zXZ\x00", b"PK\x03\x04", b"(\xb5/\xfd")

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


def _is_compressed(data):
    if data.startswith(_COMPRESSED_MAGIC):
        return True
    # zlib: deflate method, and the header's check bits
    return len(data) >= 2 and data[0] & 0x0F == 8 and (data[0] << 8 | data[1]) % 31 == 0


def _flag(value, what):
    if not isinstance(value, bool):
        raise Fault(FAULT_ARGUMENT, f"{what} must be a boolean")
    return value


def legacy_level(config):
    """The XML-RPC rights an old service grants: its "xmlrpc" key (0 off,
    1 on, 2 with downloads, 3 with uploads), 0 when unusable."""
    level = config.get("xmlrpc")
    return level if _is_int(level) and 0 <= level <= 3 else 0


def _binary_bytes(value, what):
    if isinstance(value, Binary):
        return value.data
    if isinstance(value, (bytes, bytearray)):
        return bytes(value)
    raise Fault(FAULT_ARGUMENT, f"{what} must be a byte string")


class Device:
    def __init__(self, *, version="1.0.0", access_level=None, program_dir=None,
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
        self.config = dict(service_config) if service_config is not None else demo.config(self.legacy())
        # None: what the service itself would grant; an old one has no
        # access lists and goes by its "xmlrpc" key.
        self._initial_level = access_level
        self.access_level = 4
        self.settle_access_level()
        self.services_running = {}
        self.settle_services()

        self.running = False
        self.last_exit = 0
        self.ps_running = False
        self.image = demo.initial_image()
        self.image_still = False          # true once a test set the image: no moving inputs
        self.devices = None               # None: the demo devices; else typed JSON
        self.tables = {"inputs": None, "outputs": None}   # None: the demo tables; else pickle bytes
        self.known = {"devices": dict(demo.DEVICES), "inputs": demo.INPUTS, "outputs": demo.OUTPUTS}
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
        self.upload_fail_from = None      # n: the n-th upload from now on and all later ones fail
        self.upload_fail_as = "false"     # or "fault"
        self.upload_refuse_name = None    # this name answers false
        self.uploads_counted = 0
        self.download_override = {"tar": None, "zip": None}
        self.kestrix_uploads = []         # what each set_kestrixrsc call brought
        self.setvalue_refusals = {}       # (position, name) -> message of a refused write

        for name, text in (logs or {}).items():
            if name not in self.logs:
                raise ValueError(f"unknown log {name!r}")
            self.logs[name] += text.encode("utf-8")
        self._service_log(f"Sorbel {self.version_text} started")
        if self.config.get("autostart") in (1, "1"):
            self._start()

    # ----------------------------------------------------------------- helpers

    def close(self):
        shutil.rmtree(self._workdir, ignore_errors=True)

    def legacy(self):
        return version_tuple(self.version_text)[:2] < (0, 6)

    def settle_services(self):
        """The slave and MQTT services run as the settings stood when the
        service last (re)started: saving alone switches neither."""
        with self.lock:
            self.services_running = {key: self.config.get(key) in (1, "1")
                                     for key in ("plcslave", "mqtt")}

    def settle_access_level(self):
        """The level given at start, or else the one the service grants."""
        with self.lock:
            if self._initial_level is not None:
                self.access_level = int(self._initial_level)
            elif self.legacy():
                self.access_level = legacy_level(self.config)
            else:
                self.access_level = 4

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

    def _put(self, address, data):
        """Writes what of `data` falls inside the image; the image keeps its size."""
        end = min(address + len(data), len(self.image))
        if address < end:
            self.image[address:end] = data[:end - address]

    def _advance_inputs(self):
        """The program's inputs move while it runs: one step per image read."""
        self.counter = (self.counter + 1) & 0xFFFFFFFF
        c = self.counter
        self._put(0, bytes([c & 0xFF]))
        self._put(2, (0x0200 if (c >> 4) & 1 else 0).to_bytes(2, "little"))
        self._put(8, c.to_bytes(4, "little"))
        self._put(12, ((c * 37) & 0xFFFF).to_bytes(2, "big"))
        self._put(14, (((c % 81) - 40) * 10).to_bytes(2, "big", signed=True))
        self._put(30, bytes([(c >> 3) & 0xFF]))

    def poke(self, address, data):
        with self.lock:
            if address < 0 or address + len(data) > len(self.image):
                raise ValueError("address range outside the process image")
            self.image[address:address + len(data)] = data

    def set_image(self, data=None, size=None):
        """Replaces the image (or resizes it: cut, or filled with zeros);
        from then on it holds still even while the program runs."""
        with self.lock:
            if data is not None:
                self.image = bytearray(data)
            if size is not None:
                if not _is_int(size) or size < 0:
                    raise ValueError("size must be a whole number of 0 or more")
                self.image = self.image[:size] + bytearray(max(0, size - len(self.image)))
            self.image_still = True

    def set_devices(self, value):
        """What ps_devices answers, as typed JSON (None: the demo devices).
        Pairs of a whole number and a text also name the devices that
        ps_setvalue knows."""
        with self.lock:
            self.devices = value
            if value is None:
                self.known["devices"] = dict(demo.DEVICES)
                return
            known = {}
            if isinstance(value, list):
                for pair in value:
                    if isinstance(pair, list) and len(pair) == 2 and _is_int(pair[0]) \
                            and isinstance(pair[1], str):
                        known[pair[0]] = pair[1]
            self.known["devices"] = known

    def set_table(self, which, data=None):
        """The pickle ps_inps or ps_outs answers (None: the demo table).
        Whatever plain table it holds is what ps_setvalue goes by."""
        with self.lock:
            self.tables[which] = data
            if data is None:
                self.known[which] = demo.INPUTS if which == "inputs" else demo.OUTPUTS
                return
            table = tables.loads_plain(data)
            self.known[which] = table if isinstance(table, dict) else {}

    def set_setvalue_refusals(self, entries):
        """Outputs whose writes the device refuses: [[position, name, message], …]."""
        refusals = {}
        for e in entries or []:
            if not (isinstance(e, list) and len(e) == 3 and _is_int(e[0])
                    and isinstance(e[1], str) and isinstance(e[2], str)):
                raise ValueError("setvalue_refuse takes [[position, name, message], ...]")
            refusals[(e[0], e[1])] = e[2]
        with self.lock:
            self.setvalue_refusals = refusals

    def set_download(self, kind, data):
        with self.lock:
            for k in (("tar", "zip") if kind is None else (kind,)):
                self.download_override[k] = data

    def set_upload_rules(self, **rules):
        with self.lock:
            if "fail_from" in rules:
                n = rules["fail_from"]
                if n is not None and (not _is_int(n) or n < 1):
                    raise ValueError("upload_fail_from must be 1 or more, or null")
                self.upload_fail_from = n
                self.uploads_counted = 0
            if "fail_as" in rules:
                if rules["fail_as"] not in ("false", "fault"):
                    raise ValueError('upload_fail_as must be "false" or "fault"')
                self.upload_fail_as = rules["fail_as"]
            if "refuse_name" in rules:
                name = rules["refuse_name"]
                if name is not None and not isinstance(name, str):
                    raise ValueError("upload_refuse_name must be a text or null")
                self.upload_refuse_name = name

    def log_append(self, log, data):
        with self.lock:
            self.logs[log] += data

    def log_restart(self, log, data=b""):
        with self.lock:
            self.logs[log] = bytearray(data)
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
                "image_size": len(self.image),
                "image_still": self.image_still,
                "devices": self.devices,
                "tables_set": {k: v is not None for k, v in self.tables.items()},
                "upload_fail_from": self.upload_fail_from,
                "upload_fail_as": self.upload_fail_as,
                "upload_refuse_name": self.upload_refuse_name,
                "uploads_counted": self.uploads_counted,
                "download_override": {k: v is not None for k, v in self.download_override.items()},
                "kestrix_uploads": [dict(u) for u in self.kestrix_uploads],
                "setvalue_refuse": [[p, n, m] for (p, n), m in self.setvalue_refusals.items()],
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
        with self.lock:
            if self.devices is not None:
                return wire.typed_value(self.devices)
            return [[pos, name] for pos, name in demo.DEVICES]

    def _table(self, which):
        with self.lock:
            data = self.tables[which]
            if data is None:
                data = tables.dumps(demo.INPUTS if which == "inputs" else demo.OUTPUTS)
            return Binary(data)

    def ps_inps(self):
        return self._table("inputs")

    def ps_outs(self):
        return self._table("outputs")

    def _require_ps(self):
        if not self.ps_running:
            raise Fault(FAULT_PS_STOPPED, "The process image service is not running")

    def ps_values(self):
        with self.lock:
            self._require_ps()
            if self.running and not self.image_still:
                self._advance_inputs()
            return Binary(bytes(self.image))

    @staticmethod
    def _entry(table, position, name):
        entries = table.get(position) if isinstance(table, dict) else None
        for e in entries if isinstance(entries, list) else ():
            if isinstance(e, (list, tuple)) and e and e[0] == name:
                return e
        return None

    def ps_setvalue(self, position, name, value):
        def refuse(message):
            return [position, name, False, message]

        with self.lock:
            self._require_ps()
            devices = self.known["devices"]
            if not _is_int(position) or position not in devices:
                return refuse(f"No device at position {position!r}")
            if not isinstance(name, str):
                return refuse("IO name must be a text")
            if self._entry(self.known["inputs"], position, name) is not None:
                return refuse(f"'{name}' is an input and can not be set")
            entry = self._entry(self.known["outputs"], position, name)
            if entry is None:
                return refuse(f"No output '{name}' on device {devices[position]}")
            if (position, name) in self.setvalue_refusals:
                return refuse(self.setvalue_refusals[(position, name)])
            try:
                return self._write_output(entry, position, name, value, refuse)
            except (IndexError, TypeError, ValueError, OverflowError):
                return refuse(f"The IO table entry of '{name}' is not usable")

    def _write_output(self, entry, position, name, value, refuse):
        length, address, bit = entry[1], entry[2], entry[4]
        order = entry[5] if len(entry) > 5 else "little"
        signed = len(entry) > 6 and entry[6] is True
        if not (_is_int(length) and _is_int(address) and _is_int(bit)) or length < 1 \
                or address < 0 or address + length > len(self.image):
            return refuse(f"'{name}' lies outside the process image")
        if bit >= 8 * length:
            return refuse(f"Bit {bit} lies outside '{name}'")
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
        _flag(restart, "restart")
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
        # The restart takes the process-image service down with it.
        self.ps_running = False
        if self.legacy():
            self.access_level = legacy_level(self.config)
        else:
            text = self.config.get("xmlrpcacl")
            peer = getattr(self.peer, "address", None)
            if isinstance(text, str) and peer:
                level = acl.level_for(acl.parse(text, 0, 4), peer)
                if level >= 0:
                    self.access_level = level
        self.settle_services()
        if self.running:
            self._stop(0)
        if self.config.get("autostart") in (1, "1"):
            self._start()

    def get_filelist(self):
        with self.lock:
            return self.files()

    def plcslaverunning(self):
        with self.lock:
            return self.services_running["plcslave"]

    def mqttrunning(self):
        with self.lock:
            return self.services_running["mqtt"]

    def plcdownload(self, kind, with_config):
        if kind not in ("zip", "tar"):
            raise Fault(FAULT_ARGUMENT, f"unknown archive kind {kind!r}")
        _flag(with_config, "with_config")
        buf = io.BytesIO()
        with self.lock:
            if self.download_override[kind] is not None:
                return Binary(self.download_override[kind])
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
        if "\\" in name:
            raise Fault(FAULT_PATH, f"Backslash in file name refused: {name}")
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

    def _upload_refused(self, name):
        """Why a test makes this upload fail, or None."""
        self.uploads_counted += 1
        if not self.upload_result:
            return "refused"
        if self.upload_refuse_name is not None and name == self.upload_refuse_name:
            return "refused by name"
        if self.upload_fail_from is not None and self.uploads_counted >= self.upload_fail_from:
            return f"failed (call {self.uploads_counted})"
        return None

    def plcupload(self, data, name):
        with self.lock:
            why = self._upload_refused(name)
            raw = _binary_bytes(data, "data")
            target = self._target_path(name)
            if why is not None:
                self._service_log(f"Upload of {name} {why}")
                if self.upload_fail_as == "fault" and why.startswith("failed"):
                    raise Fault(FAULT_STORE, f"Upload of {name} {why}")
                return False
            try:
                content = gzip.decompress(raw)
            except (OSError, EOFError) as exc:
                raise Fault(FAULT_ARGUMENT, f"data is not gzip: {exc}") from None
            self._store(target, content, name)
            self._service_log(f"File {name} uploaded ({len(content)} bytes)")
            return True

    @staticmethod
    def _store(target, content, name):
        """Writes beside the target first, so a failed upload leaves neither
        half a file nor the temporary one behind."""
        tmp = None
        try:
            # The folders just made may not be symlinks, but a folder that
            # already was one is caught by the path check.
            os.makedirs(os.path.dirname(target), exist_ok=True)
            fd, tmp = tempfile.mkstemp(dir=os.path.dirname(target),
                                       prefix="." + os.path.basename(target) + ".", suffix=".part")
            with os.fdopen(fd, "wb") as f:
                f.write(content)
            os.replace(tmp, target)
        except OSError as exc:
            if tmp is not None and os.path.exists(tmp):
                os.remove(tmp)
            raise Fault(FAULT_STORE, f"Can not store {name}: {exc.strerror}") from None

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
        _flag(reset, "reset")
        with self.lock:
            self.kestrix_uploads.append({"size": len(raw), "compressed": _is_compressed(raw),
                                         "reset": reset})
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
