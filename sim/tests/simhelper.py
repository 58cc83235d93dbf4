"""Starts the simulator as a child process on free ports and talks to it."""
import http.client
import json
import os
import socket
import subprocess
import sys
import unittest
import xmlrpc.client

SIM = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "sorbelsim.py")


class TimeoutTransport(xmlrpc.client.Transport):
    def __init__(self, timeout):
        super().__init__()
        self._timeout = timeout

    def make_connection(self, host):
        conn = super().make_connection(host)
        conn.timeout = self._timeout
        return conn


class Simulator:
    def __init__(self, *args):
        self.proc = subprocess.Popen([sys.executable, SIM, "--port", "0", "--control-port", "0", *args],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith("sorbelsim listening on "):
            self.proc.kill()
            raise RuntimeError(f"simulator did not start: {line!r} {self.proc.stderr.read()}")
        words = line.split()
        self.port = int(words[3].rsplit(":", 1)[1])
        self.control_port = int(words[5])
        self._control = socket.create_connection(("127.0.0.1", self.control_port), timeout=10)
        self._control_file = self._control.makefile("rw", encoding="utf-8")
        self._proxies = []

    def proxy(self, timeout=10):
        proxy = xmlrpc.client.ServerProxy(f"http://127.0.0.1:{self.port}/RPC2",
                                          transport=TimeoutTransport(timeout))
        self._proxies.append(proxy)
        return proxy

    def control(self, **command):
        self._control_file.write(json.dumps(command) + "\n")
        self._control_file.flush()
        reply = json.loads(self._control_file.readline())
        if not reply.get("ok"):
            raise AssertionError(f"control command {command} failed: {reply}")
        return reply

    def stop(self):
        """Ends the simulator with SIGTERM; returns (exit code, stderr)."""
        if self.proc.returncode is not None:
            return self.proc.returncode, ""
        for proxy in self._proxies:
            proxy("close")()
        self._control_file.close()
        self._control.close()
        self.proc.terminate()
        try:
            out, err = self.proc.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            out, err = self.proc.communicate()
        self.stdout_rest = out      # all it printed after the line with the ports
        return self.proc.returncode, err


# Used by tests that must see a transport failure.
TRANSPORT_ERRORS = (OSError, http.client.HTTPException, xmlrpc.client.ProtocolError)


class SimulatorTest(unittest.TestCase):
    """One fresh simulator per test, without log lines of its own; it must
    end cleanly."""
    ARGS = ()

    def setUp(self):
        self.sim = Simulator("--log-interval", "0", *self.ARGS)
        self.rpc = self.sim.proxy()

    def tearDown(self):
        code, err = self.sim.stop()
        self.assertEqual(code, 0, err)
        self.assertNotIn("Traceback", err)
