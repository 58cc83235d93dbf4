"""The simulated service as a client sees it: run state, process image and
logs."""
import pickle
import time
import unittest
from xmlrpc.client import Binary, MultiCall

from simhelper import Simulator, SimulatorTest


class RunStateAndImage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sim = Simulator("--log-interval", "0")
        cls.rpc = cls.sim.proxy()
        cls.rpc.psstart()

    @classmethod
    def tearDownClass(cls):
        code, err = cls.sim.stop()
        assert code == 0 and "Traceback" not in err, (code, err)

    def test_run_state_codes(self):
        rpc, sim = self.rpc, self.sim
        self.assertEqual(rpc.plcexitcode(), -1)          # the demo program autostarts
        rpc.plcstop()
        self.assertEqual(rpc.plcexitcode(), 0)
        rpc.plcstart()
        self.assertEqual(rpc.plcexitcode(), -1)
        for code in (1, -9, -15, -3):
            sim.control(cmd="set", key="exitcode", value=code)
            self.assertEqual(rpc.plcexitcode(), code)
        # The configured program vanishes from the program folder.
        sim.control(cmd="set", key="config", value={"plcprogram": "missing.py"})
        rpc.plcstart()
        self.assertEqual(rpc.plcexitcode(), -2)
        sim.control(cmd="set", key="config", value={"plcprogram": "program.py"})
        rpc.plcstart()
        self.assertEqual(rpc.plcexitcode(), -1)

    def test_io_tables_have_the_documented_shapes(self):
        devices = self.rpc.ps_devices()
        positions = [d[0] for d in devices]
        self.assertTrue(all(isinstance(p, int) and isinstance(n, str) for p, n in devices))
        lengths = set()
        for method in ("ps_inps", "ps_outs"):
            reply = getattr(self.rpc, method)()
            self.assertIsInstance(reply, Binary)
            table = pickle.loads(reply.data)
            self.assertEqual(sorted(table), sorted(positions), method)
            for entries in table.values():
                for e in entries:
                    lengths.add(len(e))
                    self.assertIn(len(e), (5, 6, 7))
                    self.assertIsInstance(e[0], str)
                    self.assertTrue(all(isinstance(v, int) for v in e[1:3]) and isinstance(e[4], int))
                    if len(e) > 5:
                        self.assertIn(e[5], ("little", "big"))
                    if len(e) > 6:
                        self.assertIsInstance(e[6], bool)
        self.assertEqual(lengths, {5, 6, 7})
        outputs = pickle.loads(self.rpc.ps_outs().data)
        self.assertIn([], outputs.values(), "a device without outputs")

    def test_process_image_moves_only_while_the_program_runs(self):
        rpc = self.rpc
        rpc.plcstart()
        a, b = rpc.ps_values().data, rpc.ps_values().data
        self.assertNotEqual(a, b)
        rpc.plcstop()
        self.assertEqual(rpc.ps_values().data, rpc.ps_values().data)
        rpc.plcstart()

    def test_setvalue_writes_outputs_and_refuses_the_rest(self):
        rpc = self.rpc
        refused = [
            (2, "Counter", 1),        # an input
            (2, "NoSuchIO", 1),
            (9, "O1", True),          # no such device
            (2, "AO1", 65536),        # two unsigned bytes
            (2, "AO2", -32769),       # two signed bytes
            (2, "AO1", "12"),
            (1, "O1", 2),             # a bit takes true/false
        ]
        for position, name, value in refused:
            with self.subTest(name=name, value=value):
                pos, nm, ok, message = rpc.ps_setvalue(position, name, value)
                self.assertEqual((pos, nm, ok), (position, name, False))
                self.assertTrue(message)
        mc = MultiCall(rpc)
        mc.ps_setvalue(2, "AO2", -2)
        mc.ps_setvalue(1, "O3", True)
        mc.ps_setvalue(2, "Setpoint", 2 ** 31 - 1)
        self.assertEqual([r[2] for r in mc()], [True, True, True])
        image = rpc.ps_values().data
        self.assertEqual(image[22:24], b"\xff\xfe")               # AO2, big-endian signed
        self.assertTrue(image[4] & 0b100)                           # O3, bit 2
        self.assertEqual(int.from_bytes(image[24:28], "little"), 2 ** 31 - 1)


class Logs(SimulatorTest):
    def test_reads_blocks_and_status_bytes(self):
        rpc, sim = self.rpc, self.sim
        for method, log in (("load_plclog", "plc"), ("load_applog", "app")):
            with self.subTest(log=log):
                load = getattr(rpc, method)
                size = sim.control(cmd="log", log=log)["size"]
                sim.control(cmd="log_append", log=log, text="ä" * 20000)
                # Read as the log window does: blocks until one comes short.
                data, block = b"", b"x" * 16384
                while len(block) == 16384:
                    block = load(len(data), 16384).data
                    data += block
                self.assertEqual(len(data), size + 40000)
                self.assertTrue(data.decode("utf-8").endswith("ä" * 20000))
                self.assertEqual(load(len(data), 16384).data, b"")

                sim.control(cmd="log_unreadable", log=log, on=True)
                self.assertEqual(load(0, 16384).data, b"\x16")
                sim.control(cmd="log_unreadable", log=log, on=False)

                sim.control(cmd="log_restart", log=log, text="fresh\n")
                self.assertEqual(load(size, 16384).data, b"\x19")
                self.assertEqual(load(0, 16384).data, b"fresh\n")
                # A reader ahead of the end (the file shrank) starts over too.
                self.assertEqual(load(100, 16384).data, b"\x19")

    def test_program_log_grows_while_running(self):
        self.sim.control(cmd="set", key="log_interval", value=0.05)
        before = len(self.rpc.load_applog(0, 16384).data)
        deadline = time.monotonic() + 20
        while len(self.rpc.load_applog(0, 16384).data) <= before and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertGreater(len(self.rpc.load_applog(0, 16384).data), before)


if __name__ == "__main__":
    unittest.main()
