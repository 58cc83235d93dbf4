"""The IO tables as the service sends them: CPython pickles of
{position: [IoEntry, …]}.

The protocol is always given explicitly: a newer Python's default (5 from
3.14 on) is not what a controller's Python writes, and clients read 0 to 4."""
import io
import pickle
import re

PICKLE_PROTOCOL = 4
PROTOCOLS = range(0, 5)

_WHOLE = re.compile(r"-?[0-9]+")


def from_json(value):
    """A Python object from JSON as tests give it. Object keys written as
    whole numbers become integers (JSON keys are always texts); the markers
    {"$tuple": [...]}, {"$bytes": HEX}, {"$float": "nan"|"inf"|"-inf"} and
    {"$text": S} (a key or text kept as written) give the Python types JSON
    lacks."""
    if isinstance(value, dict):
        if len(value) == 1:
            (key, inner), = value.items()
            if key == "$tuple":
                return tuple(from_json(v) for v in inner)
            if key == "$bytes":
                return bytes.fromhex(str(inner))
            if key == "$float":
                return float(str(inner))
            if key == "$text":
                return str(inner)
        return {(int(k) if _WHOLE.fullmatch(k) else k): from_json(v) for k, v in value.items()}
    if isinstance(value, list):
        return [from_json(v) for v in value]
    return value


def dumps(table, protocol=PICKLE_PROTOCOL):
    if protocol not in PROTOCOLS:
        raise ValueError("protocol must be 0 to 4")
    return pickle.dumps(table, protocol=protocol)


class _PlainUnpickler(pickle.Unpickler):
    def find_class(self, module, name):
        raise pickle.UnpicklingError(f"global {module}.{name} refused")


def loads_plain(data):
    """The object in `data` if it holds only plain data, else None: raw
    tables set by tests may be hostile, and the simulator only peeks at them
    to know which outputs exist."""
    try:
        return _PlainUnpickler(io.BytesIO(data)).load()
    except Exception:  # any refusal or damage: not a table we can use
        return None
