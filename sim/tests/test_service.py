"""Settings, the program folder, older services and misbehaviour."""
import gzip
import http.client
import io
import os
import tarfile
import tempfile
import unittest
import xmlrpc.client
import zipfile
from xmlrpc.client import Binary, Fault

from simhelper import TRANSPORT_ERRORS, Simulator, SimulatorTest


def gz(data):
    return Binary(gzip.compress(data))


class SettingsAndProgramFolder(SimulatorTest):
    def test_set_config_checks_both_access_lists(self):
        rpc = self.rpc
        cases = [
            ("xmlrpcacl", "10.0.0.*,4 192.168.1.1,0", True),
            ("xmlrpcacl", " 1.2.3.4,2 ", True),        # surrounding blanks are stripped
            ("xmlrpcacl", "", True),
            ("xmlrpcacl", "1.2.3.4,5", False),         # level above 4
            ("xmlrpcacl", "1.2.3.4,1  5.6.7.8,1", False),
            ("xmlrpcacl", "1.2.3.4,15.6.7.8,1", False),
            ("xmlrpcacl", "1.2.3,1", False),
            ("xmlrpcacl", "1.2.3.a,1", False),
            ("plcslaveacl", "1.2.3.4,1", True),
            ("plcslaveacl", "1.2.3.4,2", False),       # slave levels are 0 and 1
        ]
        for key, text, expected in cases:
            with self.subTest(key=key, text=text):
                before = rpc.get_config()[key]
                self.assertIs(rpc.set_config({key: text}, False), expected)
                self.assertEqual(rpc.get_config()[key], text if expected else before)

    def test_set_config_keeps_unknown_keys_and_applies_the_access_list(self):
        rpc = self.rpc
        config = rpc.get_config()
        self.assertIn("mqttbroker_address", config)
        config.update({"futurekey": "kept", "mqttport": 8883, "xmlrpcacl": "127.0.0.*,2"})
        self.assertTrue(rpc.set_config(config, True))
        stored = rpc.get_config()
        self.assertEqual((stored["futurekey"], stored["mqttport"]), ("kept", 8883))
        self.assertEqual(rpc.xmlmodus(), 2)
        self.assertFalse(rpc.set_config({"mqttport": "8883"}, False))   # a number as text

    def test_upload_stores_inside_the_program_folder_only(self):
        rpc = self.rpc
        folder = self.sim.control(cmd="state")["program_dir"]
        outside_dir = tempfile.TemporaryDirectory()
        self.addCleanup(outside_dir.cleanup)
        outside = outside_dir.name
        os.symlink(outside, os.path.join(folder, "link"))
        for name in ("../x", "/etc/x", "lib/../../x", "link/x", ""):
            with self.subTest(name=name):
                with self.assertRaises(Fault):
                    rpc.plcupload(gz(b"evil"), name)
        self.assertEqual(os.listdir(outside), [])
        self.assertFalse(os.path.exists(os.path.join(os.path.dirname(folder), "x")))
        self.assertTrue(rpc.plcupload(gz(b"print(1)\n"), "new/deep/main.py"))
        with open(os.path.join(folder, "new", "deep", "main.py"), "rb") as f:
            self.assertEqual(f.read(), b"print(1)\n")
        self.assertIn("new/deep/main.py", rpc.get_filelist())

    def test_download_archives_hold_the_program_under_sorbel(self):
        rpc = self.rpc
        files = rpc.get_filelist()
        self.assertIn("lib/helper.py", files)
        with tarfile.open(fileobj=io.BytesIO(rpc.plcdownload("tar", False).data), mode="r:gz") as tar:
            members = tar.getmembers()
        self.assertIn("sorbel", [m.name for m in members if m.isdir()])
        self.assertEqual(sorted(m.name for m in members if m.isfile()),
                         sorted("sorbel/" + f for f in files))
        with tarfile.open(fileobj=io.BytesIO(rpc.plcdownload("tar", True).data)) as tar:
            rsc = [n for n in tar.getnames() if "/" not in n and n != "sorbel"]
            self.assertEqual(len(rsc), 1)
            self.assertTrue(rsc[0].endswith(".rsc"))
            self.assertEqual(tar.extractfile(rsc[0]).read(), rpc.get_kestrixrsc().data)
        with zipfile.ZipFile(io.BytesIO(rpc.plcdownload("zip", True).data)) as zf:
            self.assertEqual({n for n in zf.namelist() if not n.endswith("/")},
                             {"sorbel/" + f for f in files} | set(rsc))
        self.assertTrue(rpc.plcuploadclean())
        self.assertEqual(rpc.get_filelist(), [])


class Wire(unittest.TestCase):
    def test_keep_alive_and_gzip_replies(self):
        sim = Simulator("--log-interval", "0")
        try:
            sim.control(cmd="log_append", log="app", text="line of the program log\n" * 400)
            body = xmlrpc.client.dumps((0, 16384), "load_applog").encode()
            conn = http.client.HTTPConnection("127.0.0.1", sim.port, timeout=10)
            sockets = []
            for encoding in ("gzip", None):
                headers = {"Content-Type": "text/xml"}
                if encoding:
                    headers["Accept-Encoding"] = encoding
                conn.request("POST", "/RPC2", body, headers)
                reply = conn.getresponse()
                data = reply.read()
                sockets.append(conn.sock)
                self.assertEqual(reply.getheader("Content-Encoding"), encoding)
                if encoding:
                    data = gzip.decompress(data)
                (log,), _ = xmlrpc.client.loads(data)
                self.assertIn(b"line of the program log", log.data)
            self.assertIs(sockets[0], sockets[1])      # one connection for both calls
            conn.close()
        finally:
            sim.stop()


class OlderServicesAndFaults(unittest.TestCase):
    def test_removed_methods_are_neither_listed_nor_callable(self):
        sim = Simulator("--version", "0.5.9", "--no-mqtt", "--remove-method", "load_plclog",
                        "--remove-method", "psstart")
        try:
            rpc = sim.proxy()
            methods = rpc.system.listMethods()
            for name in ("load_plclog", "psstart", "mqttrunning"):
                self.assertNotIn(name, methods)
                with self.assertRaises(Fault):
                    getattr(rpc, name)()
            self.assertIn("get_filelist", methods)
            self.assertEqual(rpc.version(), "0.5.9")
            self.assertNotIn("xmlrpcacl", rpc.get_config())   # the legacy key set
            sim.control(cmd="restore_method", method="psstart")
            self.assertIn("psstart", rpc.system.listMethods())
        finally:
            sim.stop()

    def test_fault_wrong_type_hang_and_silence(self):
        sim = Simulator("--fault", "xmlmodus=fault:17:denied")
        try:
            rpc = sim.proxy(timeout=1)
            with self.assertRaises(Fault) as caught:
                rpc.xmlmodus()
            self.assertEqual((caught.exception.faultCode, caught.exception.faultString), (17, "denied"))

            sim.control(cmd="fault", method="plcexitcode", kind="wrongtype", times=1)
            self.assertIsInstance(rpc.plcexitcode(), str)
            self.assertIsInstance(rpc.plcexitcode(), int)      # only the one call

            sim.control(cmd="fault", method="version", kind="hang")
            with self.assertRaises(TRANSPORT_ERRORS):
                rpc.version()
            sim.control(cmd="clear_faults")
            self.assertEqual(rpc.xmlmodus(), 4)

            sim.control(cmd="silence", on=True)
            with self.assertRaises(TRANSPORT_ERRORS):
                sim.proxy(timeout=1).plcexitcode()
            self.assertEqual(sim.control(cmd="state")["silenced_requests"], 1)
            sim.control(cmd="silence", on=False)
            self.assertEqual(sim.proxy().plcexitcode(), -1)
            calls = sim.control(cmd="calls")["calls"]
            self.assertEqual(calls[:4], ["xmlmodus", "plcexitcode", "plcexitcode", "version"])
            self.assertNotIn("system.listMethods", calls)
        finally:
            code, err = sim.stop()
        self.assertEqual(code, 0, err)


if __name__ == "__main__":
    unittest.main()
