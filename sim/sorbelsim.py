#!/usr/bin/env python3
"""Sorbel device service simulator.

Serves the device's XML-RPC methods on --port and a JSON line control
channel for tests on --control-port (always on 127.0.0.1). Prints one line
"sorbelsim listening on HOST:PORT control CPORT" once both listen, and runs
until SIGTERM or SIGINT. See README.md beside this file."""
import os
import signal
import sys
import threading

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from simlib import options  # noqa: E402
from simlib.control import Commands, ControlServer  # noqa: E402
from simlib.device import Device  # noqa: E402
from simlib.rpc import Behaviour, SorbelServer  # noqa: E402


def _log_ticker(device, stop):
    while not stop.is_set():
        interval = device.log_interval
        if interval <= 0:
            stop.wait(0.2)
            continue
        if stop.wait(interval):
            break
        device.tick()


def build(settings):
    device = Device(version=settings["version"], access_level=settings["access_level"],
                    program_dir=settings["program_dir"], service_config=settings["service_config"],
                    log_interval=settings["log_interval"], logs=settings["logs"])
    device.config.update(settings["config"])
    device.settle_access_level()
    for log, on in settings["log_unreadable"].items():
        if log not in device.log_unreadable:
            raise ValueError(f"unknown log {log!r}")
        device.log_unreadable[log] = bool(on)
    if settings["exitcode"] is not None:
        device.set_exitcode(int(settings["exitcode"]))
    device.kestrix_result = settings["kestrix_result"]
    device.resetpandrel_result = int(settings["resetpandrel_result"])
    device.upload_result = bool(settings["upload_result"])
    device.uploadclean_result = bool(settings["uploadclean_result"])
    device.set_config_result = settings["set_config_result"]

    behaviour = Behaviour(settings["hang_seconds"])
    behaviour.latency = float(settings["latency"])
    behaviour.removed.update(settings["remove_methods"])
    if settings["no_mqtt"]:
        behaviour.removed.add("mqttrunning")
    for method, spec in settings["faults"].items():
        behaviour.set_fault(method, spec)
    return device, behaviour


def main(argv=None):
    settings = options.parse(argv)
    device = None
    try:
        device, behaviour = build(settings)
        rpc = SorbelServer((settings["host"], int(settings["port"])), device, behaviour)
        control = ControlServer(("127.0.0.1", int(settings["control_port"])),
                                Commands(device, behaviour, rpc))
    except (OSError, ValueError, TypeError) as exc:
        print(f"sorbelsim: {exc}", file=sys.stderr)
        if device is not None:
            device.close()
        return 2

    stop = threading.Event()

    def on_signal(signum, frame):
        stop.set()

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)

    threads = [threading.Thread(target=rpc.serve_forever, args=(0.1,), daemon=True),
               threading.Thread(target=control.serve_forever, args=(0.1,), daemon=True),
               threading.Thread(target=_log_ticker, args=(device, stop), daemon=True)]
    for t in threads:
        t.start()
    host, port = rpc.server_address[:2]
    print(f"sorbelsim listening on {host}:{port} control {control.server_address[1]}", flush=True)

    while not stop.wait(0.2):
        pass
    behaviour.stop()
    rpc.shutdown()
    control.shutdown()
    rpc.server_close()
    control.server_close()
    device.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
