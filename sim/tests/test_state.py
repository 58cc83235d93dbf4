"""Devices the tests shape: IO tables, process image, logs in raw bytes,
the process-image service, older services' access level, uploads that fail,
downloads and the hardware configuration."""
import base64
import gzip
import io
import os
import pickle
import tarfile
import unittest
import zipfile
from xmlrpc.client import Binary, Fault, MultiCall

from simhelper import Simulator, SimulatorTest

TABLE = {"3": [["Valve", 1, 4, True, 0], ["Level", 2, 6, True, -1, "big", True]]}
TABLE_PY = {3: [["Valve", 1, 4, True, 0], ["Level", 2, 6, True, -1, "big", True]]}


def hexof(data):
    return data.hex()


class TablesAndImage(SimulatorTest):
    def setUp(self):
        super().setUp()
        self.rpc.psstart()

    def test_tables_are_pickled_with_the_protocol_asked_for(self):
        rpc, sim = self.rpc, self.sim
        # The default is pinned, whatever this Python's own default is.
        self.assertEqual(rpc.ps_inps().data[:2], b"\x80\x04")
        for protocol in range(5):
            with self.subTest(protocol=protocol):
                sim.control(cmd="set_table", table="outputs", value=TABLE, protocol=protocol)
                data = rpc.ps_outs().data
                self.assertEqual(data, pickle.dumps(TABLE_PY, protocol=protocol))
                self.assertEqual(pickle.loads(data), TABLE_PY)
        sim.control(cmd="set_table", table="inputs",
                    value={"1": [{"$tuple": ["x", 1, 0, {"$bytes": "ff"}, {"$float": "nan"}]}],
                           "name": []}, protocol=2)
        table = pickle.loads(rpc.ps_inps().data)
        self.assertEqual(sorted(table, key=str), [1, "name"])
        self.assertEqual(table[1][0][:4], ("x", 1, 0, b"\xff"))
        self.assertNotEqual(table[1][0][4], table[1][0][4])        # NaN
        with self.assertRaises(AssertionError):
            sim.control(cmd="set_table", table="outputs", value=TABLE, protocol=5)

    def test_raw_tables_are_served_as_given(self):
        rpc, sim = self.rpc, self.sim
        hostile = b"\x80\x04cos\nsystem\n(S'true'\ntR."
        sim.control(cmd="set_table", table="inputs", hex=hexof(hostile))
        sim.control(cmd="set_table", table="outputs", base64=base64.b64encode(b"\x80\x04]q").decode())
        self.assertEqual(rpc.ps_inps().data, hostile)
        self.assertEqual(rpc.ps_outs().data, b"\x80\x04]q")
        # ps_setvalue finds no output in a table it cannot read, and says so.
        self.assertEqual(rpc.ps_setvalue(1, "O1", True)[2], False)
        sim.control(cmd="set_table", table="outputs", value=None)       # the demo again
        self.assertTrue(rpc.ps_setvalue(1, "O1", True)[2])

    def test_devices_and_tables_decide_what_can_be_written(self):
        rpc, sim = self.rpc, self.sim
        sim.control(cmd="set_devices", value=[[3, "Pump <b>A</b>"]])
        sim.control(cmd="set_table", table="outputs", value=TABLE)
        sim.control(cmd="set_table", table="inputs", value={"3": []})
        self.assertEqual(rpc.ps_devices(), [[3, "Pump <b>A</b>"]])
        self.assertTrue(rpc.ps_setvalue(3, "Level", -2)[2])
        self.assertEqual(rpc.ps_values().data[6:8], b"\xff\xfe")
        self.assertFalse(rpc.ps_setvalue(1, "O1", True)[2])               # no such device now
        sim.control(cmd="set", key="setvalue_refuse", value=[[3, "Level", "Locked <i>by</i> PLC"]])
        mc = MultiCall(rpc)
        mc.ps_setvalue(3, "Valve", True)
        mc.ps_setvalue(3, "Level", 5)
        self.assertEqual([r[2:] for r in mc()], [[True, ""], [False, "Locked <i>by</i> PLC"]])
        sim.control(cmd="set", key="setvalue_refuse", value=None)
        self.assertTrue(rpc.ps_setvalue(3, "Level", 5)[2])
        # Devices in hostile shapes are sent as written.
        sim.control(cmd="set_devices", value=[["3", {"$i8": 2 ** 40}], [1]])
        self.assertEqual(rpc.ps_devices(), [["3", 2 ** 40], [1]])
        self.assertFalse(rpc.ps_setvalue(3, "Level", 1)[2])

    def test_image_set_and_resized_holds_still(self):
        rpc, sim = self.rpc, self.sim
        self.assertEqual(rpc.plcexitcode(), -1)          # the program runs
        sim.control(cmd="set_image", hex="0102ff")
        self.assertEqual(rpc.ps_values().data, b"\x01\x02\xff")
        self.assertEqual(rpc.ps_values().data, b"\x01\x02\xff")
        self.assertEqual(rpc.get_procimg().data, b"\x01\x02\xff")
        # Outputs beyond a short image are refused, not grown into it.
        self.assertFalse(rpc.ps_setvalue(2, "AO1", 1)[2])
        sim.control(cmd="set_image", size=6)
        self.assertEqual(rpc.ps_values().data, b"\x01\x02\xff\x00\x00\x00")
        self.assertTrue(rpc.ps_setvalue(1, "O2", True)[2])
        sim.control(cmd="poke", address=5, hex="aa")
        self.assertEqual(rpc.ps_values().data, b"\x01\x02\xff\x00\x02\xaa")
        sim.control(cmd="set_image", size=0)
        self.assertEqual(rpc.ps_values().data, b"")
        self.assertEqual(sim.control(cmd="state")["image_size"], 0)
        with self.assertRaises(AssertionError):
            sim.control(cmd="set_image", hex="zz")


class Logs(unittest.TestCase):
    def test_raw_appends_and_restarts(self):
        sim = Simulator("--log-interval", "0")
        try:
            rpc = sim.proxy()
            start = sim.control(cmd="log", log="app")["size"]
            # "ä" split across two appends, then bytes that are no UTF-8.
            sim.control(cmd="log_append", log="app", hex="41c3")
            self.assertEqual(rpc.load_applog(start, 16384).data, b"A\xc3")
            sim.control(cmd="log_append", log="app", base64=base64.b64encode(b"\xa4\xff\xfe\n").decode())
            self.assertEqual(rpc.load_applog(start, 16384).data, b"A\xc3\xa4\xff\xfe\n")
            whole = sim.control(cmd="log", log="app")
            self.assertTrue(base64.b64decode(whole["base64"]).endswith(b"A\xc3\xa4\xff\xfe\n"))
            sim.control(cmd="log_restart", log="plc", hex="80")
            self.assertEqual(rpc.load_plclog(0, 16384).data, b"\x19")
            self.assertEqual(rpc.load_plclog(0, 16384).data, b"\x80")
        finally:
            sim.stop()


class ProcessImageService(unittest.TestCase):
    def test_values_and_writes_need_the_service_running(self):
        sim = Simulator("--log-interval", "0")
        try:
            rpc = sim.proxy()
            for call in (rpc.ps_values, lambda: rpc.ps_setvalue(1, "O1", True)):
                with self.assertRaises(Fault):
                    call()
            rpc.get_procimg()                       # the dump does not need it
            rpc.psstart()
            self.assertTrue(rpc.ps_setvalue(1, "O1", True)[2])
            rpc.psstop()
            mc = MultiCall(rpc)
            mc.ps_setvalue(1, "O1", False)
            with self.assertRaises(Fault):
                mc()[0]
            rpc.psstart()
            self.assertTrue(rpc.set_config({"plcarguments": "x"}, False))
            rpc.ps_values()                         # saved only: still running
            self.assertTrue(rpc.set_config({"plcarguments": "y"}, True))
            with self.assertRaises(Fault):
                rpc.ps_values()                     # the restart took it down
            self.assertFalse(sim.control(cmd="state")["ps_running"])
        finally:
            sim.stop()


class OlderServiceLevel(unittest.TestCase):
    def test_level_follows_the_xmlrpc_setting(self):
        cases = [
            # (arguments, level at start)
            (("--version", "0.5.9"), 3),                           # the demo's "xmlrpc" 3
            (("--version", "0.5.9", "--access-level", "1"), 1),    # given: wins at start
            (("--version", "0.6.0"), 4),
            (("--version", "1.0.0", "--access-level", "2"), 2),
        ]
        for args, level in cases:
            with self.subTest(args=args):
                sim = Simulator("--log-interval", "0", *args)
                try:
                    self.assertEqual(sim.proxy().xmlmodus(), level)
                finally:
                    sim.stop()

    def test_a_saved_configuration_changes_it(self):
        sim = Simulator("--log-interval", "0", "--version", "0.5.9")
        try:
            rpc = sim.proxy()
            self.assertTrue(rpc.set_config({"xmlrpc": 1}, False))
            self.assertEqual(rpc.xmlmodus(), 3)                # saved, not yet in effect
            self.assertTrue(rpc.set_config({"xmlrpc": 2}, True))
            self.assertEqual(rpc.xmlmodus(), 2)
            self.assertFalse(rpc.set_config({"xmlrpc": 4}, True))
            self.assertEqual(rpc.xmlmodus(), 2)
            sim.control(cmd="set", key="service_config", value={"autostart": 0})
            self.assertTrue(rpc.set_config({}, True))
            self.assertEqual(rpc.xmlmodus(), 0)                # no "xmlrpc" key: off
        finally:
            sim.stop()


class ServicesFollowTheRestart(SimulatorTest):
    def test_slave_and_mqtt_switch_only_when_the_service_restarts(self):
        rpc = self.rpc
        self.assertFalse(rpc.mqttrunning())
        self.assertTrue(rpc.set_config({"mqtt": 1, "plcslave": 1}, False))
        self.assertFalse(rpc.mqttrunning())
        self.assertFalse(rpc.plcslaverunning())
        self.assertTrue(rpc.set_config({}, True))
        self.assertTrue(rpc.mqttrunning())
        self.assertTrue(rpc.plcslaverunning())
        # Set by a test, the settings count as those the service started with.
        self.sim.control(cmd="set", key="config", value={"plcslave": 0})
        self.assertFalse(rpc.plcslaverunning())


class Uploads(SimulatorTest):
    def setUp(self):
        super().setUp()
        self.folder = self.sim.control(cmd="state")["program_dir"]

    def upload(self, name, data=b"x = 1\n"):
        return self.rpc.plcupload(Binary(gzip.compress(data)), name)

    def all_files(self):
        found = []
        for root, _, names in os.walk(self.folder):
            found += [os.path.relpath(os.path.join(root, n), self.folder) for n in names]
        return sorted(found)

    def test_failing_from_the_nth_call_and_by_name(self):
        sim = self.sim
        sim.control(cmd="set", key="upload_fail_from", value=3)
        self.assertEqual([self.upload(f"f{n}.py") for n in range(1, 5)], [True, True, False, False])
        self.assertNotIn("f3.py", self.all_files())
        sim.control(cmd="set", key="upload_fail_as", value="fault")
        with self.assertRaises(Fault):
            self.upload("f5.py")
        sim.control(cmd="set", key="upload_fail_from", value=None)
        sim.control(cmd="set", key="upload_refuse_name", value="lib/helper.py")
        self.assertIs(self.upload("lib/helper.py", b"changed"), False)
        self.assertIs(self.upload("lib/other.py"), True)
        with open(os.path.join(self.folder, "lib", "helper.py"), "rb") as f:
            self.assertNotEqual(f.read(), b"changed")

    def test_refused_names_and_failed_stores_leave_nothing_behind(self):
        before = self.all_files()
        for name in ("lib\\x.py", "a\\..\\..\\x.py", "lib",          # "lib" is a folder
                     "program.py/inner.py"):                       # through a file
            with self.subTest(name=name):
                with self.assertRaises(Fault):
                    self.upload(name)
        self.assertEqual(self.all_files(), before)
        self.assertFalse([f for f in self.all_files() if f.endswith(".part")])


class DownloadsAndHardwareConfiguration(SimulatorTest):
    def test_download_serves_given_archive_bytes(self):
        rpc, sim = self.rpc, self.sim
        sim.control(cmd="set_download", kind="tar", hex="1f8b0000")
        self.assertEqual(rpc.plcdownload("tar", False).data, b"\x1f\x8b\x00\x00")
        self.assertEqual(rpc.plcdownload("zip", False).data[:2], b"PK")    # the real one
        sim.control(cmd="set_download", base64=base64.b64encode(b"both").decode())
        self.assertEqual([rpc.plcdownload(k, True).data for k in ("tar", "zip")], [b"both", b"both"])
        sim.control(cmd="set_download")
        self.assertEqual(rpc.plcdownload("zip", False).data[:2], b"PK")
        with self.assertRaises(Fault):
            rpc.plcdownload("tar", 1)           # the flag is a boolean

    def test_archives_made_to_order_keep_hostile_members(self):
        rpc, sim = self.rpc, self.sim
        members = [{"name": "../evil.py", "text": "boom"},
                   {"name": "sorbel/", "type": "dir"},
                   {"name": "sorbel/up", "type": "symlink", "target": "/etc"},
                   {"name": "/abs.py", "hex": "00ff"}]
        for fmt in ("tar.gz", "tar", "tar.bz2", "tar.xz"):
            with self.subTest(format=fmt):
                sim.control(cmd="set_download", kind="tar", format=fmt,
                            members=members + [{"name": "sorbel/pipe", "type": "fifo"},
                                               {"name": "sorbel/hard", "type": "hardlink",
                                                "target": "../evil.py"}])
                with tarfile.open(fileobj=io.BytesIO(rpc.plcdownload("tar", False).data)) as tar:
                    got = {m.name: m for m in tar.getmembers()}
                    self.assertEqual(tar.extractfile("../evil.py").read(), b"boom")
                    self.assertEqual(tar.extractfile("/abs.py").read(), b"\x00\xff")
                self.assertTrue(got["sorbel/up"].issym() and got["sorbel/up"].linkname == "/etc")
                self.assertTrue(got["sorbel/pipe"].isfifo())
                self.assertTrue(got["sorbel/hard"].islnk())
        sim.control(cmd="set_download", kind="zip", members=members)
        with zipfile.ZipFile(io.BytesIO(rpc.plcdownload("zip", False).data)) as zf:
            self.assertEqual(zf.read("../evil.py"), b"boom")
            link = zf.getinfo("sorbel/up")
            self.assertEqual(link.external_attr >> 28, 0o12)           # a symlink
            self.assertEqual(zf.read(link), b"/etc")
        with self.assertRaises(AssertionError):
            sim.control(cmd="set_download", kind="zip", members=[{"name": "p", "type": "fifo"}])

    def test_kestrix_upload_records_compression_and_checks_the_flag(self):
        rpc, sim = self.rpc, self.sim
        plain = b"<KestrixConfiguration/>\n"
        self.assertEqual(rpc.set_kestrixrsc(Binary(plain), True), 0)
        self.assertEqual(rpc.set_kestrixrsc(Binary(gzip.compress(plain)), False), 0)
        for args in ((Binary(b"stored?"), 1), (Binary(b"stored?"), "true"), (Binary(b"stored?"),)):
            with self.subTest(args=args[1:]):
                with self.assertRaises(Fault):
                    rpc.set_kestrixrsc(*args)
        self.assertEqual(sim.control(cmd="state")["kestrix_uploads"],
                         [{"size": len(plain), "compressed": False, "reset": True},
                          {"size": len(gzip.compress(plain)), "compressed": True, "reset": False}])
        self.assertEqual(rpc.get_kestrixrsc().data, gzip.compress(plain))
        with self.assertRaises(Fault):
            rpc.set_config({}, 1)                 # the restart flag too


if __name__ == "__main__":
    unittest.main()
