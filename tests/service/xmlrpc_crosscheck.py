"""Python's own xmlrpc.client as the reference our codec is held to.

Usage:
  xmlrpc_crosscheck.py replies SEED   prints a corpus of replies, one a line:
                                      NAME TAB HEX(XML) TAB OUTCOME, where
                                      OUTCOME is what xmlrpc.client reads
  xmlrpc_crosscheck.py requests       reads lines HEX(XML) TAB VALUE (a
                                      methodCall and the value of its one
                                      parameter), parses each as the service
                                      does and prints "MISMATCH ..." for each
                                      that differs, then "checked N"

Values are written in a canonical text both sides build alike: n (nil),
b0/b1, i<decimal>, d<16 hex digits of the bits> or dnan, s<hex of UTF-8>,
y<hex>, t<text> (dateTime), [a,b] and {k:v,...} in member order; a fault is
F<code>:<hex of text> (F? when they are not an integer and a text), any
other failure E, more or fewer than one value T.
"""
import decimal
import random
import struct
import sys
import xmlrpc.client


def canon(v):
    if v is None:
        return "n"
    if isinstance(v, bool):
        return "b1" if v else "b0"
    if isinstance(v, int):
        return "i%d" % v
    if isinstance(v, float):
        if v != v:
            return "dnan"
        return "d" + struct.pack(">d", v).hex()
    if isinstance(v, str):
        return "s" + v.encode("utf-8", "surrogatepass").hex()
    if isinstance(v, xmlrpc.client.Binary):
        return "y" + v.data.hex()
    if isinstance(v, (bytes, bytearray)):
        return "y" + bytes(v).hex()
    if isinstance(v, xmlrpc.client.DateTime):
        return "t" + v.value
    if isinstance(v, (list, tuple)):
        return "[" + ",".join(canon(x) for x in v) + "]"
    if isinstance(v, decimal.Decimal):
        return "D" + str(v)
    if isinstance(v, dict):
        return "{" + ",".join(canon(k) + ":" + canon(x) for k, x in v.items()) + "}"
    raise TypeError(type(v))


def outcome(xml):
    try:
        params, _ = xmlrpc.client.loads(xml)
    except xmlrpc.client.Fault as f:
        if not isinstance(f.faultCode, int) or not isinstance(f.faultString, str):
            return "F?"
        return "F%d:%s" % (f.faultCode, f.faultString.encode("utf-8", "surrogatepass").hex())
    except Exception:
        return "E"
    if len(params) != 1:
        return "T"
    return canon(params[0])


def text(rng, n):
    ranges = [(0x20, 0x7E), (0x20, 0x7E), (0xA0, 0xFF), (0x100, 0xD7FF), (0xE000, 0xFFFD),
              (0x10000, 0x10FFFF), (0x1F600, 0x1F64F)]
    out = []
    for _ in range(n):
        r = rng.random()
        if r < 0.05:
            out.append(rng.choice("\t\n\r&<>'\""))
        else:
            lo, hi = rng.choice(ranges)
            out.append(chr(rng.randint(lo, hi)))
    return "".join(out)


def double(rng):
    kind = rng.randrange(6)
    if kind == 0:
        return struct.unpack(">d", rng.getrandbits(64).to_bytes(8, "big"))[0]
    if kind == 1:
        return float("%d.%0*d" % (rng.randrange(10000), rng.randint(1, 3), rng.randrange(1000)))
    if kind == 2:
        return rng.choice([0.3, 2.37, 0.1, 1e16, 1e-5, 5e-324, 2.2250738585072014e-308,
                           1.7976931348623157e308, -0.0, 0.0, float("inf"), float("-inf"),
                           float("nan"), 123456789.125, 1 / 3])
    if kind == 3:  # subnormals
        return struct.unpack(">d", rng.getrandbits(52).to_bytes(8, "big"))[0]
    if kind == 4:
        return rng.uniform(-1e6, 1e6)
    return float(rng.randint(-2**53, 2**53))


def value(rng, depth=0):
    kinds = ["nil", "bool", "int", "double", "str", "bytes", "date"]
    if depth < 4:
        kinds += ["list", "dict"]
    kind = rng.choice(kinds)
    if kind == "nil":
        return None
    if kind == "bool":
        return rng.random() < 0.5
    if kind == "int":
        return rng.choice([0, 1, -1, 2**31 - 1, -2**31, rng.randint(-2**31, 2**31 - 1)])
    if kind == "double":
        return double(rng)
    if kind == "str":
        return text(rng, rng.choice([0, 1, 5, 40, 300]))
    if kind == "bytes":
        return xmlrpc.client.Binary(rng.randbytes(rng.choice([0, 1, 2, 3, 57, 58, 1000])))
    if kind == "date":
        return xmlrpc.client.DateTime("%04d%02d%02dT%02d:%02d:%02d" % (
            rng.randint(1970, 2100), rng.randint(1, 12), rng.randint(1, 28),
            rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59)))
    if kind == "list":
        return [value(rng, depth + 1) for _ in range(rng.randint(0, 5))]
    return {text(rng, rng.randint(0, 8)): value(rng, depth + 1) for _ in range(rng.randint(0, 5))}


def response(inner, head=b"<?xml version='1.0'?>\n"):
    return (head + b"<methodResponse>\n<params>\n<param>\n" + inner +
            b"\n</param>\n</params>\n</methodResponse>\n")


def value_xml(inner):
    return response(b"<value>" + inner + b"</value>")


# Lexical forms Python reads that its own writer never uses, and replies it
# treats in ways ours must not; the test names the ones where we differ on
# purpose.
HANDMADE = [
    ("i8", value_xml(b"<i8>-9223372036854775808</i8>")),
    ("i8 max", value_xml(b"<i8>9223372036854775807</i8>")),
    ("i8 beyond 64 bits", value_xml(b"<i8>9223372036854775808</i8>")),
    ("i8 not a number", value_xml(b"<i8>abc</i8>")),
    ("i8 hexadecimal", value_xml(b"<i8>0x10</i8>")),
    ("int beyond 32 bits", value_xml(b"<int>4294967296</int>")),
    ("int with spaces and sign", value_xml(b"<int> +5\n</int>")),
    ("int empty", value_xml(b"<int></int>")),
    ("int digit separator", value_xml(b"<int>1_000</int>")),
    ("int no-break space", value_xml("<int>\u00a05</int>".encode())),
    ("i4", value_xml(b"<i4>-17</i4>")),
    ("boolean 2", value_xml(b"<boolean>2</boolean>")),
    ("boolean spaced", value_xml(b"<boolean> 1</boolean>")),
    ("double exponent", value_xml(b"<double>1E5</double>")),
    ("double forms", value_xml(b"<array><data><value><double> .5</double></value>"
                               b"<value><double>5.</double></value><value><double>-0</double></value>"
                               b"<value><double>+1.25e-3</double></value>"
                               b"<value><double>Infinity</double></value>"
                               b"<value><double>-INF</double></value>"
                               b"<value><double>1e400</double></value>"
                               b"<value><double>-1e-400</double></value>"
                               b"<value><double>4.9406564584124654e-324</double></value>"
                               b"</data></array>")),
    ("double nan", value_xml(b"<double>nan</double>")),
    ("double hexadecimal", value_xml(b"<double>0x1p3</double>")),
    ("double digit separator", value_xml(b"<double>1_0.5</double>")),
    ("double garbage", value_xml(b"<double>1.5x</double>")),
    ("untyped", value_xml(b"untyped &amp; text")),
    ("untyped empty", value_xml(b"")),
    ("carriage return reference", value_xml(b"<string>a&#13;b&#x0D;&#10;c\r\nd\re</string>")),
    ("non-BMP", value_xml("<string>\U0001F680.py \U00010000 \U0010FFFD</string>".encode())),
    ("non-BMP reference", value_xml(b"<string>&#x1F680;&#128512;</string>")),
    ("byte order mark", b"\xef\xbb\xbf" + value_xml(b"<int>3</int>")),
    ("UTF-16", ("<?xml version='1.0' encoding='UTF-16'?>" +
                "<methodResponse><params><param><value><string>\u00e4\U0001F680</string>"
                "</value></param></params></methodResponse>").encode("utf-16")),
    ("Latin-1", response(b"<value><string>\xe4\xf6</string></value>",
                         b"<?xml version='1.0' encoding='iso-8859-1'?>")),
    ("windows-1252", response(b"<value><string>\x80</string></value>",
                              b"<?xml version='1.0' encoding='windows-1252'?>")),
    ("namespace prefix", value_xml(b"<ex:nil xmlns:ex='http://x'/>")),
    ("nil", value_xml(b"<nil/>")),
    ("CDATA and comments", value_xml(b"<string><![CDATA[<a&b>]]><!-- c --><?pi x?>z</string>")),
    ("base64 spaced", value_xml(b"<base64>\n QU JD\r\nRA==\n</base64>")),
    ("base64 unpadded", value_xml(b"<base64>QQ</base64>")),
    ("base64 padding first", value_xml(b"<base64>=QUJD</base64>")),
    ("base64 padding in the middle", value_xml(b"<base64>QQ==QUJD</base64>")),
    ("base64 stray character", value_xml(b"<base64>QU!JD</base64>")),
    ("base64 url alphabet", value_xml(b"<base64>QQ-_</base64>")),
    ("base64 unused bits", value_xml(b"<base64>QR==</base64>")),
    ("dateTime spaced", value_xml(b"<dateTime.iso8601> 20260102T03:04:05 </dateTime.iso8601>")),
    ("dateTime any text", value_xml(b"<dateTime.iso8601>not a date</dateTime.iso8601>")),
    ("struct repeated name", value_xml(b"<struct><member><name>a</name><value><int>1</int></value>"
                                       b"</member><member><name>b</name><value><int>2</int></value>"
                                       b"</member><member><name>a</name><value><int>3</int></value>"
                                       b"</member></struct>")),
    ("struct empty name", value_xml(b"<struct><member><name></name><value>x</value></member></struct>")),
    ("array without data", value_xml(b"<array><value><int>1</int></value></array>")),
    ("value beside text", value_xml(b"x<int>1</int>")),
    ("text between elements", b"<methodResponse><params>x<param><value><int>1</int></value>"
                              b"</param></params></methodResponse>"),
    ("unknown element after the value", b"<methodResponse><params><param><value><int>1</int>"
                                        b"</value><x/></param></params></methodResponse>"),
    ("unknown type", value_xml(b"<bigdecimal>1.5</bigdecimal>")),
    ("other root", b"<reply><params><param><value><int>1</int></value></param></params></reply>"),
    ("two values", b"<methodResponse><params><param><value><int>1</int></value></param>"
                   b"<param><value><int>2</int></value></param></params></methodResponse>"),
    ("no value", b"<methodResponse><params></params></methodResponse>"),
    ("fault", b"<methodResponse><fault><value><struct><member><name>faultCode</name><value>"
              b"<int>7</int></value></member><member><name>faultString</name><value><string>"
              b"no \xf0\x9f\x9a\x80</string></value></member></struct></value></fault></methodResponse>"),
    ("fault code as text", b"<methodResponse><fault><value><struct><member><name>faultCode</name>"
                           b"<value><string>7</string></value></member><member><name>faultString"
                           b"</name><value><string>no</string></value></member></struct></value>"
                           b"</fault></methodResponse>"),
    ("fault without text", b"<methodResponse><fault><value><struct><member><name>faultCode</name>"
                           b"<value><int>7</int></value></member></struct></value></fault>"
                           b"</methodResponse>"),
    ("doctype", b"<?xml version='1.0'?><!DOCTYPE m [<!ENTITY e 'hello'>]><methodResponse><params>"
                b"<param><value><string>&e;</string></value></param></params></methodResponse>"),
    ("deep nesting", value_xml(b"<array><data><value>" * 80 + b"<int>1</int>" +
                               b"</value></data></array>" * 80)),
    ("not UTF-8", value_xml(b"<string>\xe4</string>")),
    ("cut short", value_xml(b"<int>1</int>")[:-20]),
    ("junk after the reply", value_xml(b"<int>1</int>") + b"<x/>"),
    ("empty", b""),
]


def replies(seed):
    rng = random.Random(seed)
    for name, xml in HANDMADE:
        yield name, xml
    for i in range(400):
        v = value(rng)
        yield "generated %d" % i, xmlrpc.client.dumps((v,), methodresponse=True,
                                                      allow_none=True).encode()
    # Doubles by the thousand, where reading and writing rounded before.
    for i in range(4):
        v = [double(rng) for _ in range(500)]
        yield "doubles %d" % i, xmlrpc.client.dumps((v,), methodresponse=True).encode()
    for i in range(20):
        fault = xmlrpc.client.Fault(rng.randint(-2**31, 2**31 - 1), text(rng, rng.randint(0, 60)))
        yield "fault %d" % i, xmlrpc.client.dumps(fault, methodresponse=True).encode()
    big = xmlrpc.client.Binary(rng.randbytes(200000))
    yield "large byte string", xmlrpc.client.dumps((big,), methodresponse=True).encode()


def main():
    if sys.argv[1] == "replies":
        for name, xml in replies(int(sys.argv[2])):
            print("%s\t%s\t%s" % (name, xml.hex(), outcome(xml)))
        return
    checked = 0
    for line in sys.stdin:
        xml_hex, want = line.rstrip("\n").split("\t")
        xml = bytes.fromhex(xml_hex)
        try:
            params, _ = xmlrpc.client.loads(xml)
            got = canon(params[0]) if len(params) == 1 else "T"
        except Exception as e:  # noqa: BLE001 - any failure is a mismatch
            got = "E " + repr(e)[:200]
        if got != want:
            print("MISMATCH\t%s\t%s\t%s" % (xml_hex[:4000], want[:400], got[:400]))
        checked += 1
    print("checked %d" % checked)


if __name__ == "__main__":
    main()
