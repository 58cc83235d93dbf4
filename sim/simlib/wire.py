"""XML-RPC values written by hand, for replies no well-behaved service would
send, and the JSON form in which calls are reported to the tests.

Typed JSON: a JSON value stands for itself (null is <nil/>, true/false are
booleans, whole numbers are <int> whatever their size, other numbers are
<double>), except objects with a single key starting with "$":

  {"$i8": N}        <i8>N</i8>
  {"$int": "TEXT"}  <int>TEXT</int>, written as given (e.g. "12abc")
  {"$base64": B64}  <base64> of the decoded bytes
  {"$hex": HEX}     <base64> of the bytes written in hex
  {"$string": S}    <string>, for a text that would otherwise look like a marker
  {"$datetime": T}  <dateTime.iso8601>T</dateTime.iso8601>
  {"$struct": OBJ}  <struct> of OBJ, whose keys may look like markers
  {"$xml": X}       X as it stands, in place of the whole <value> element
"""
import base64
import binascii
from xml.sax.saxutils import escape
from xmlrpc.client import Binary, DateTime, Fault, Marshaller


class RawValue:
    """A reply value already written as XML (one <value> element)."""

    def __init__(self, xml):
        self.xml = xml

    def __repr__(self):
        return f"RawValue({self.xml!r})"


def decode_bytes(source, what="data"):
    """Bytes given in a control command as {"hex": …} or {"base64": …}; None
    when neither key is present."""
    if "hex" in source and "base64" in source:
        raise ValueError(f"{what}: give either hex or base64, not both")
    try:
        if "hex" in source:
            return bytes.fromhex(str(source["hex"]))
        if "base64" in source:
            return base64.b64decode(str(source["base64"]), validate=True)
    except (ValueError, binascii.Error) as exc:
        raise ValueError(f"{what}: {exc}") from None
    return None


def _marker(value):
    if isinstance(value, dict) and len(value) == 1:
        (key, inner), = value.items()
        if isinstance(key, str) and key.startswith("$"):
            return key, inner
    return None, None


def _struct_xml(members):
    inner = "".join(f"<member><name>{escape(str(k))}</name>{typed_xml(v)}</member>"
                    for k, v in members.items())
    return f"<value><struct>{inner}</struct></value>"


def typed_xml(value):
    """The <value> element for a typed JSON value (see the module text)."""
    key, inner = _marker(value)
    if key == "$i8":
        if not isinstance(inner, int) or isinstance(inner, bool):
            raise ValueError("$i8 takes a whole number")
        return f"<value><i8>{inner}</i8></value>"
    if key == "$int":
        return f"<value><int>{escape(str(inner))}</int></value>"
    if key in ("$base64", "$hex"):
        data = decode_bytes({key[1:]: inner}, key)
        return f"<value><base64>{base64.b64encode(data).decode('ascii')}</base64></value>"
    if key == "$string":
        return f"<value><string>{escape(str(inner))}</string></value>"
    if key == "$datetime":
        return f"<value><dateTime.iso8601>{escape(str(inner))}</dateTime.iso8601></value>"
    if key == "$xml":
        return str(inner)
    if key == "$struct":
        if not isinstance(inner, dict):
            raise ValueError("$struct takes an object")
        return _struct_xml(inner)
    if key is not None:
        raise ValueError(f"unknown marker {key}")
    if value is None:
        return "<value><nil/></value>"
    if isinstance(value, bool):
        return f"<value><boolean>{int(value)}</boolean></value>"
    if isinstance(value, int):
        # Written as it is, also beyond 32 bits: a hostile service would.
        return f"<value><int>{value}</int></value>"
    if isinstance(value, float):
        return f"<value><double>{value!r}</double></value>"
    if isinstance(value, str):
        return f"<value><string>{escape(value)}</string></value>"
    if isinstance(value, list):
        return "<value><array><data>" + "".join(typed_xml(v) for v in value) + "</data></array></value>"
    if isinstance(value, dict):
        return _struct_xml(value)
    raise ValueError(f"cannot write {type(value).__name__} as XML-RPC")


def typed_value(value):
    """A typed JSON value ready to be returned from a remote method."""
    return RawValue(typed_xml(value))


class _Marshaller(Marshaller):
    dispatch = dict(Marshaller.dispatch)

    def _dump_raw(self, value, write):
        write(value.xml)

    dispatch[RawValue] = _dump_raw


def response_body(result, encoding="utf-8"):
    """A whole methodResponse for `result`, which may hold RawValues."""
    body = _Marshaller(encoding, allow_none=True).dumps(
        result if isinstance(result, Fault) else (result,))
    text = f"<?xml version='1.0'?>\n<methodResponse>\n{body}</methodResponse>\n"
    return text.encode(encoding, "xmlcharrefreplace")


def to_json(value):
    """A received argument in the typed JSON form, so that a test sees its
    XML-RPC type: byte strings as {"$base64": …}, dates as {"$datetime": …},
    and a struct that would read as a marker as {"$struct": {…}}."""
    if isinstance(value, Binary):
        return {"$base64": base64.b64encode(value.data).decode("ascii")}
    if isinstance(value, (bytes, bytearray)):
        return {"$base64": base64.b64encode(bytes(value)).decode("ascii")}
    if isinstance(value, DateTime):
        return {"$datetime": value.value}
    if isinstance(value, (list, tuple)):
        return [to_json(v) for v in value]
    if isinstance(value, dict):
        struct = {str(k): to_json(v) for k, v in value.items()}
        # A struct that looks like a marker is wrapped, so nothing is misread.
        return {"$struct": struct} if _marker(struct)[0] else struct
    return value
