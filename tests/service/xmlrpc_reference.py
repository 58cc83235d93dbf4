"""Python's own XML-RPC client as a reference for cross-checks.

Usage: xmlrpc_reference.py URL
Reads one JSON call per line from standard input, {"method": ..., "params":
[...]}, makes it with xmlrpc.client and writes the result as one JSON line:
{"result": VALUE} or {"fault": [code, text]}. Values use a tagged form that
keeps every XML-RPC type apart: null, true/false, text as a JSON string,
{"int": "12"}, {"double": 1.5}, {"bytes": BASE64}, {"datetime": TEXT},
[...] for arrays and {"struct": [[name, VALUE], ...]} in member order."""
import base64
import datetime
import json
import sys
import xmlrpc.client


def tag(v):
    if v is None or isinstance(v, (bool, str)):
        return v
    if isinstance(v, int):
        return {"int": str(v)}
    if isinstance(v, float):
        return {"double": v}
    if isinstance(v, (bytes, bytearray)):
        return {"bytes": base64.b64encode(v).decode()}
    if isinstance(v, datetime.datetime):
        return {"datetime": v.strftime("%Y%m%dT%H:%M:%S")}
    if isinstance(v, (list, tuple)):
        return [tag(x) for x in v]
    if isinstance(v, dict):
        return {"struct": [[k, tag(x)] for k, x in v.items()]}
    raise TypeError(type(v))


def untag(v):
    if isinstance(v, list):
        return [untag(x) for x in v]
    if isinstance(v, dict):
        (kind, x), = v.items()
        if kind == "int":
            return int(x)
        if kind == "double":
            return float(x)
        if kind == "bytes":
            return base64.b64decode(x)
        if kind == "struct":
            return {k: untag(m) for k, m in x}
        raise ValueError(kind)
    return v


def main():
    proxy = xmlrpc.client.ServerProxy(sys.argv[1] + "/RPC2", use_builtin_types=True,
                                      allow_none=True)
    for line in sys.stdin:
        call = json.loads(line)
        try:
            result = {"result": tag(getattr(proxy, call["method"])(*untag(call["params"])))}
        except xmlrpc.client.Fault as f:
            result = {"fault": [f.faultCode, f.faultString]}
        print(json.dumps(result), flush=True)


if __name__ == "__main__":
    main()
