"""What the tests see of each call, and replies no well-behaved service
would send."""
import base64
import http.client
import unittest
import xmlrpc.client
from xml.parsers.expat import ExpatError
from xmlrpc.client import Binary, Fault, MultiCall

from simhelper import Simulator, SimulatorTest


def post(port, method, params=(), body=None):
    """One request over a fresh connection; returns (status, body bytes)."""
    if body is None:
        body = xmlrpc.client.dumps(tuple(params), method).encode()
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    try:
        conn.request("POST", "/RPC2", body, {"Content-Type": "text/xml"})
        reply = conn.getresponse()
        return reply.status, reply.read()
    finally:
        conn.close()


class CallLog(SimulatorTest):
    def test_each_call_comes_with_its_typed_arguments(self):
        rpc, sim = self.rpc, self.sim
        rpc.psstart()
        # A carriage return survives only as a character reference; Python's
        # own client would send it bare, and XML turns CR LF into LF.
        body = xmlrpc.client.dumps(({"mqttpassword": "pw\r\n", "mqttport": 1883}, False), "set_config")
        post(sim.port, None, body=body.replace("\r", "&#13;").encode())
        with self.assertRaises(Fault):
            rpc.plcupload(Binary(b"\x00\xff"), "a.py")
        mc = MultiCall(rpc)
        mc.ps_setvalue(2, "AO1", 7)
        mc.ps_setvalue(1, "O1", True)
        mc()
        log = sim.control(cmd="call_log")["calls"]
        self.assertEqual([e["method"] for e in log],
                         ["psstart", "set_config", "plcupload", "system.multicall",
                          "ps_setvalue", "ps_setvalue"])
        self.assertEqual(log[1]["params"], [{"mqttpassword": "pw\r\n", "mqttport": 1883}, False])
        self.assertEqual(log[2]["params"], [{"$base64": base64.b64encode(b"\x00\xff").decode()}, "a.py"])
        self.assertEqual([e["params"] for e in log[4:]], [[2, "AO1", 7], [1, "O1", True]])
        # One method only, and a struct that looks like a marker stays a struct.
        rpc.set_config({"$base64": "x"}, False)
        only = sim.control(cmd="call_log", method="set_config")["calls"]
        self.assertEqual(len(only), 2)
        self.assertEqual(only[1]["params"][0], {"$struct": {"$base64": "x"}})
        sim.control(cmd="reset_calls")
        self.assertEqual(sim.control(cmd="call_log")["calls"], [])

    def test_the_simulator_prints_no_setting_it_was_given(self):
        rpc, sim = self.rpc, self.sim
        secret = "Pw-7f3a9-secret"
        rpc.set_config({"mqttpassword": secret}, True)
        self.assertFalse(rpc.set_config({"mqttpassword": secret, "mqttport": secret}, True))
        self.assertFalse(rpc.set_config({"mqttpassword": 5, "xmlrpcacl": secret}, False))
        with self.assertRaises(Fault):
            rpc.set_config({"mqttpassword": secret}, secret)
        post(sim.port, "set_config", ({"mqttpassword": secret},))      # too few arguments
        # Only the control channel, which the tests own, may show it.
        self.assertIn(secret, str(sim.control(cmd="call_log")))
        plc_log = sim.control(cmd="log", log="plc")["text"]
        code, err = sim.stop()
        self.assertEqual(code, 0, err)
        self.assertNotIn(secret, err + sim.stdout_rest)
        self.assertNotIn(secret, plc_log)


class Replies(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sim = Simulator("--log-interval", "0")
        cls.rpc = cls.sim.proxy()

    @classmethod
    def tearDownClass(cls):
        code, err = cls.sim.stop()
        assert code == 0 and "Traceback" not in err, (code, err)

    def tearDown(self):
        self.sim.control(cmd="clear_faults")

    def test_reply_values_arrive_as_written(self):
        cases = [
            # (value, element in the body, what Python's client makes of it)
            ({"$i8": 2 ** 40}, b"<i8>1099511627776</i8>", 2 ** 40),
            ({"$i8": -1}, b"<i8>-1</i8>", -1),
            (2 ** 35, b"<int>34359738368</int>", 2 ** 35),
            ({"$hex": "00ff10"}, b"<base64>AP8Q</base64>", Binary(b"\x00\xff\x10")),
            ({"$base64": "AP8Q"}, b"<base64>AP8Q</base64>", Binary(b"\x00\xff\x10")),
            ([1, "a<&", None, {"k": [True, 1.5]}], b"<string>a&lt;&amp;</string>",
             [1, "a<&", None, {"k": [True, 1.5]}]),
            ([{"$i8": 5}, {"$string": "$i8"}], b"<i8>5</i8>", [5, "$i8"]),
            ({"$int": "12abc"}, b"<int>12abc</int>", None),
            ({"$xml": "<value><bogus/></value>"}, b"<bogus/>", None),
        ]
        for value, element, decoded in cases:
            with self.subTest(value=value):
                self.sim.control(cmd="fault", method="xmlmodus", kind="reply", value=value)
                status, body = post(self.sim.port, "xmlmodus")
                self.assertEqual(status, 200)
                self.assertIn(element, body)
                if decoded is not None:
                    (got,), _ = xmlrpc.client.loads(body)
                    self.assertEqual(got, decoded)

    def test_reply_skips_the_work_unless_asked(self):
        rpc, sim = self.rpc, self.sim
        before = rpc.get_config()["plcarguments"]
        sim.control(cmd="fault", method="set_config", kind="reply", value=1, times=1)
        self.assertEqual(rpc.set_config({"plcarguments": "-v"}, False), 1)
        self.assertEqual(rpc.get_config()["plcarguments"], before)
        sim.control(cmd="fault", method="set_config", kind="reply", value=1, work=True, times=1)
        self.assertEqual(rpc.set_config({"plcarguments": "-v"}, False), 1)
        self.assertEqual(rpc.get_config()["plcarguments"], "-v")
        self.assertIs(rpc.set_config({"plcarguments": before}, False), True)   # used up

    def test_bad_override_is_refused_on_the_control_channel(self):
        for command in ({"kind": "reply"}, {"kind": "reply", "value": {"$i8": "7"}},
                        {"kind": "reply", "value": {"$hex": "zz"}}, {"kind": "raw", "hex": "f"},
                        {"kind": "nonsense"}):
            with self.subTest(command=command):
                with self.assertRaises(AssertionError):
                    self.sim.control(cmd="fault", method="version", **command)
        self.assertNotIn("version", self.sim.control(cmd="state")["faults"])

    def test_raw_bodies_replace_the_whole_reply(self):
        sim = self.sim
        sim.control(cmd="fault", method="version", kind="raw",
                    body="<?xml version='1.0'?><methodResponse><params><param><value><str")
        status, body = post(sim.port, "version")
        self.assertEqual((status, body), (200, b"<?xml version='1.0'?><methodResponse><params><param><value><str"))
        with self.assertRaises(ExpatError):
            sim.proxy().version()

        sim.control(cmd="fault", method="version", kind="raw", hex="ff00fe", status=500)
        self.assertEqual(post(sim.port, "version"), (500, b"\xff\x00\xfe"))

        # A body shorter than its announced length, then the connection ends.
        sim.control(cmd="fault", method="version", kind="raw", body="<x/>", declared_length=4000, times=1)
        with self.assertRaises(http.client.IncompleteRead):
            post(sim.port, "version")
        self.assertIsInstance(sim.proxy().version(), str)

        # Set for one call inside a batch, it replaces the batch's reply.
        sim.control(cmd="fault", method="plcexitcode", kind="raw", body="garbage", times=1)
        mc = MultiCall(sim.proxy())
        mc.version()
        mc.plcexitcode()
        with self.assertRaises(ExpatError):
            mc()
        self.assertIsInstance(sim.proxy().plcexitcode(), int)

    def test_reply_inside_a_batch_stays_in_its_place(self):
        self.sim.control(cmd="fault", method="ps_setvalue", kind="reply",
                         value=[1, "O1", {"$i8": 1}, "typed wrong"])
        rpc = self.rpc
        rpc.psstart()
        mc = MultiCall(rpc)
        mc.ps_setvalue(1, "O1", True)
        mc.version()
        first, second = mc()
        self.assertEqual(first, [1, "O1", 1, "typed wrong"])
        self.assertIsInstance(second, str)


if __name__ == "__main__":
    unittest.main()
