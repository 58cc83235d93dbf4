"""Chaos mode: a device that misbehaves at random on any request, the same
way for the same seed and the same sequence of requests.

Each request is answered normally or, with the given rate, with one of:
  fault      an XML-RPC fault instead of the reply
  wrongtype  the work is done, the reply has the wrong type
  truncated  the reply body cut short (Content-Length tells the cut length)
  garbage    a body of random bytes that is not XML-RPC
  hang       nothing for `hang_seconds`, then the normal reply
  drop       the connection closes without a reply
  huge       a well-formed reply holding a text of `huge_bytes`
"""
import collections
import random
import threading
from xmlrpc.client import Fault

from . import wire

KINDS = ("fault", "wrongtype", "truncated", "garbage", "hang", "drop", "huge")


class Chaos:
    def __init__(self, seed, rate=0.3, hang_seconds=3.0, huge_bytes=4 << 20, kinds=KINDS):
        unknown = [k for k in kinds if k not in KINDS]
        if unknown or not kinds:
            raise ValueError(f"kinds must be among {', '.join(KINDS)}")
        if not 0.0 <= float(rate) <= 1.0:
            raise ValueError("rate must lie between 0 and 1")
        self._rng = random.Random(seed)
        self._lock = threading.Lock()
        self.seed = seed
        self.rate = float(rate)
        self.hang_seconds = float(hang_seconds)
        self.huge_bytes = int(huge_bytes)
        self.kinds = tuple(kinds)
        self.requests = 0
        self.injected = collections.Counter()

    def pick(self):
        """The misbehaviour for the next request, or None. The draws for one
        request are taken together, so the sequence depends only on the seed
        and the number of requests before it."""
        with self._lock:
            self.requests += 1
            hit = self._rng.random() < self.rate
            kind = self._rng.choice(self.kinds)
            noise = self._rng.getrandbits(64)
            if not hit:
                return None
            self.injected[kind] += 1
            return kind, noise

    def fault_body(self, noise):
        return wire.response_body(Fault(1000 + noise % 100, "chaos: injected fault"))

    @staticmethod
    def truncated(body, noise):
        return body[: noise % max(1, len(body))]

    @staticmethod
    def garbage(noise):
        rng = random.Random(noise)
        return bytes(rng.getrandbits(8) for _ in range(1 + noise % 512))

    def huge_body(self):
        return wire.response_body("x" * self.huge_bytes)

    def snapshot(self):
        with self._lock:
            return {"seed": self.seed, "rate": self.rate, "requests": self.requests,
                    "injected": dict(self.injected), "hang_seconds": self.hang_seconds,
                    "huge_bytes": self.huge_bytes, "kinds": list(self.kinds)}
