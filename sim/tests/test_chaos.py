"""Chaos mode: each request may misbehave, reproducibly from the seed."""
import http.client
import unittest
import xmlrpc.client

from simhelper import SimulatorTest


def outcome(port, method="version"):
    """What one request over a fresh connection gives: the reply value, or
    the name of what went wrong."""
    body = xmlrpc.client.dumps((), method).encode()
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    try:
        conn.request("POST", "/RPC2", body, {"Content-Type": "text/xml"})
        reply = conn.getresponse()
        data = reply.read()
    except (OSError, http.client.HTTPException):
        return "dropped"
    finally:
        conn.close()
    try:
        value = xmlrpc.client.loads(data)[0][0]
    except xmlrpc.client.Fault as fault:
        return f"fault {fault.faultCode}"
    except Exception:
        return "unreadable"
    if isinstance(value, str) and len(value) > 1000:
        return f"huge {len(value)}"
    return value


class Chaos(SimulatorTest):
    def run_requests(self, seed, count=40, **extra):
        self.sim.control(cmd="chaos", seed=seed, rate=0.5, hang_seconds=0.05, huge_bytes=20000,
                         **extra)
        outcomes = [outcome(self.sim.port) for _ in range(count)]
        stats = self.sim.control(cmd="chaos", on=False)["chaos"]
        return outcomes, stats

    def test_the_same_seed_gives_the_same_misbehaviour(self):
        first, stats = self.run_requests(7)
        self.assertEqual(stats["requests"], 40)
        again, _ = self.run_requests(7)
        other, _ = self.run_requests(8)
        self.assertEqual(first, again)
        self.assertNotEqual(first, other)

    def test_every_kind_shows_and_normal_replies_remain(self):
        outcomes, stats = self.run_requests(3, count=120)
        self.assertEqual(set(stats["injected"]),
                         {"fault", "wrongtype", "truncated", "garbage", "hang", "drop", "huge"})
        # A hang ends in the normal reply; every other kind spoils it.
        spoiled = sum(n for kind, n in stats["injected"].items() if kind != "hang")
        self.assertEqual(spoiled, sum(1 for o in outcomes if o != "1.0.0"))
        self.assertIn("1.0.0", outcomes)
        self.assertIn("dropped", outcomes)
        self.assertIn("unreadable", outcomes)
        self.assertIn("huge 20000", outcomes)
        self.assertIn(42, outcomes)  # a number where the version text was due
        self.assertTrue(any(str(o).startswith("fault 10") for o in outcomes))

    def test_one_kind_only_and_off_again(self):
        outcomes, stats = self.run_requests(5, count=20, kinds=["fault"])
        self.assertEqual(set(stats["injected"]), {"fault"})
        self.assertEqual(outcome(self.sim.port), "1.0.0")  # off: a plain reply

    def test_bad_settings_are_refused(self):
        for bad in ({"seed": 1, "rate": 2}, {"seed": 1, "kinds": ["melt"]}, {}):
            with self.subTest(bad):
                with self.assertRaises(AssertionError):
                    self.sim.control(cmd="chaos", **bad)


if __name__ == "__main__":
    unittest.main()
