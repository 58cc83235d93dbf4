"""Command line and JSON settings of the simulator. A value given on the
command line wins over the same value in the JSON file."""
import argparse
import json

DEFAULTS = {
    "host": "127.0.0.1",
    "port": 55123,
    "control_port": 0,
    "version": "1.0.0",
    "access_level": None,           # None: 4, or an old service's "xmlrpc" key
    "remove_methods": [],
    "latency": 0.0,
    "program_dir": None,
    "no_mqtt": False,
    "log_interval": 1.0,
    "hang_seconds": 30.0,
    "exitcode": None,
    "faults": {},
    "service_config": None,
    "config": {},
    "logs": {},
    "log_unreadable": {},
    "kestrix_result": None,
    "resetpandrel_result": 0,
    "upload_result": True,
    "uploadclean_result": True,
    "set_config_result": None,
}


def _fault_arg(text):
    """METHOD=KIND[:ARG[:TEXT]]; ARG is the fault code, or the seconds of a hang."""
    method, sep, spec = text.partition("=")
    if not sep or not method:
        raise argparse.ArgumentTypeError("expected METHOD=KIND[:ARG[:TEXT]]")
    kind, _, rest = spec.partition(":")
    arg, _, message = rest.partition(":")
    entry = {"kind": kind}
    try:
        if kind == "fault":
            entry["code"] = int(arg) if arg else 1
            entry["text"] = message
        elif kind == "hang" and arg:
            entry["seconds"] = float(arg)
    except ValueError:
        raise argparse.ArgumentTypeError(f"bad number in {text!r}") from None
    return method, entry


def parse(argv=None):
    p = argparse.ArgumentParser(prog="sorbelsim", description="Sorbel device service simulator")
    p.add_argument("--host", help="address of the XML-RPC server (default 127.0.0.1)")
    p.add_argument("--port", type=int, help="XML-RPC port, 0 for a free one (default 55123)")
    p.add_argument("--control-port", type=int, help="control port on 127.0.0.1, 0 for a free one (default 0)")
    p.add_argument("--config", metavar="FILE.json", help="settings file; the command line wins over it")
    p.add_argument("--version", dest="version", help="service version text (default 1.0.0)")
    p.add_argument("--access-level", type=int, help="level reported by xmlmodus (default 4; below 0.6 the \"xmlrpc\" setting)")
    p.add_argument("--remove-method", action="append", metavar="NAME", dest="remove_methods",
                   help="leave a method out, as an older service would (repeatable)")
    p.add_argument("--latency", type=float, help="seconds to wait before every reply")
    p.add_argument("--program-dir", metavar="DIR", help="program folder (default: a demo in a temporary folder)")
    p.add_argument("--no-mqtt", action="store_true", default=None, help="a service without MQTT publisher")
    p.add_argument("--log-interval", type=float, help="seconds between program log lines while running, 0: none")
    p.add_argument("--hang-seconds", type=float, help="how long a hanging method waits (default 30)")
    p.add_argument("--exitcode", type=int, help="initial run state (-1 running, else that exit code)")
    p.add_argument("--fault", action="append", type=_fault_arg, metavar="METHOD=KIND[:ARG[:TEXT]]",
                   help="inject a fault: KIND fault (ARG code), hang (ARG seconds) or wrongtype")
    args = p.parse_args(argv)

    settings = dict(DEFAULTS)
    if args.config:
        try:
            with open(args.config, encoding="utf-8") as f:
                loaded = json.load(f)
        except (OSError, ValueError) as exc:
            p.error(f"cannot read {args.config}: {exc}")
        if not isinstance(loaded, dict):
            p.error(f"{args.config}: expected a JSON object")
        unknown = set(loaded) - set(DEFAULTS)
        if unknown:
            p.error(f"{args.config}: unknown keys {', '.join(sorted(unknown))}")
        settings.update(loaded)
    for key in ("host", "port", "control_port", "version", "access_level", "latency",
                "program_dir", "no_mqtt", "log_interval", "hang_seconds", "exitcode"):
        value = getattr(args, key)
        if value is not None:
            settings[key] = value
    if args.remove_methods:
        settings["remove_methods"] = list(settings["remove_methods"]) + args.remove_methods
    if args.fault:
        settings["faults"] = dict(settings["faults"])
        settings["faults"].update(dict(args.fault))
    return settings
