"""What a freshly installed controller holds: a demo PLC program, a Kestrix
hardware configuration, three device modules and the service's settings."""

IMAGE_SIZE = 32

# Device modules in the order the service lists them. Positions are the
# module slots, so they need not be contiguous.
DEVICES = [(1, "DIO 8/8"), (2, "AIO 4/2"), (5, "DI 8")]

# IO entries: name, byte length, byte address, exported flag (carried along,
# clients ignore it), bit number (negative: whole value), then optionally
# the byte order and the signed flag.
INPUTS = {
    1: [[f"I{n + 1}", 1, 0, True, n] for n in range(8)]
       + [["Fault", 2, 2, False, 9]],
    2: [["Counter", 4, 8, True, -1],
        ["AI1", 2, 12, True, -1, "big"],
        ["Temp", 2, 14, True, -1, "big", True],
        ["Offset", 1, 16, False, -1, "little", True]],
    5: [[f"DI{n + 1}", 1, 30, False, n, "little"] for n in range(8)],
}
OUTPUTS = {
    1: [[f"O{n + 1}", 1, 4, True, n] for n in range(8)],
    2: [["AO1", 2, 20, True, -1, "little", False],
        ["AO2", 2, 22, True, -1, "big", True],
        ["Setpoint", 4, 24, False, -1]],
    5: [],
}


def initial_image():
    image = bytearray(IMAGE_SIZE)
    image[14:16] = (-2).to_bytes(2, "big", signed=True)     # Temp
    image[16:17] = (-5).to_bytes(1, "little", signed=True)  # Offset
    image[22:24] = (-100).to_bytes(2, "big", signed=True)   # AO2
    return image


PROGRAM_FILES = {
    "program.py": """\
#!/usr/bin/python3
# Demo PLC program: counts cycles and mirrors the inputs to the outputs.
import time

from lib.helper import cycle_time

def main():
    cycles = 0
    while True:
        cycles += 1
        if cycles % 10 == 0:
            print("cycle", cycles)
        time.sleep(cycle_time())

if __name__ == "__main__":
    main()
""",
    "lib/__init__.py": "",
    "lib/helper.py": """\
def cycle_time():
    \"\"\"Seconds between two cycles of the demo program.\"\"\"
    return 0.05
""",
    ".placeholder": "",
}

KESTRIX_NAME = "kestrix.rsc"
KESTRIX = b"""<?xml version="1.0" encoding="utf-8"?>
<KestrixConfiguration version="2.1">
  <Device slot="1" type="DIO 8/8" />
  <Device slot="2" type="AIO 4/2" />
  <Device slot="5" type="DI 8" />
</KestrixConfiguration>
"""

MQTT_DEFAULTS = {
    "mqttbasetopic": "varko01",
    "mqttclient_id": "",
    "mqttbroker_address": "127.0.0.1",
    "mqttpassword": "",
    "mqttport": 1883,
    "mqttsend_on_event": 0,
    "mqttsendinterval": 30,
    "mqtttls_set": 0,
    "mqttusername": "",
    "mqttwrite_outputs": 0,
}


def config(legacy):
    """The service's settings; services before 0.6 know fewer keys."""
    if legacy:
        return {
            "autostart": 1,
            "autoreload": 1,
            "zeroonexit": 0,
            "zeroonerror": 0,
            "plcprogram": "program.py",
            "plcarguments": "",
            "pythonversion": 3,
            "plcslave": 0,
            "xmlrpc": 3,
            "plcworkdir": "/var/lib/sorbel/program",
        }
    cfg = {
        "autostart": 1,
        "autoreload": 1,
        "autoreloaddelay": 5,
        "zeroonexit": 0,
        "zeroonerror": 0,
        "replace_ios": "",
        "plcprogram": "program.py",
        "plcarguments": "",
        "pythonversion": 3,
        "plcworkdir_set_uid": 0,
        "plcslave": 0,
        "plcslaveacl": "127.0.0.1,1",
        "mqtt": 0,
        "xmlrpc": 1,
        "xmlrpcacl": "127.0.0.1,4",
        # Not edited by clients; must survive a round trip unchanged.
        "plcworkdir": "/var/lib/sorbel/program",
    }
    cfg.update(MQTT_DEFAULTS)
    return cfg


# Types and value sets the service accepts on set_config. Keys not listed
# are stored as they come.
FLAG_KEYS = ("autostart", "autoreload", "zeroonexit", "zeroonerror",
             "plcworkdir_set_uid", "plcslave", "mqtt",
             "mqttsend_on_event", "mqtttls_set", "mqttwrite_outputs")
INT_KEYS = ("autoreloaddelay", "mqttport", "mqttsendinterval")
TEXT_KEYS = ("replace_ios", "plcprogram", "plcarguments", "mqttbasetopic",
             "mqttclient_id", "mqttbroker_address", "mqttpassword", "mqttusername")
ACL_KEYS = {"plcslaveacl": (0, 1), "xmlrpcacl": (0, 4)}
