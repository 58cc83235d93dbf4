#!/usr/bin/env python3
"""Draws resources/gantrel.png: a gantry over a controller module.

Standard library only; supersampled for smooth edges. Run it again after
changing the drawing; the PNGs are committed.

    make_icon.py [OUT.png [SIZE]]     one icon (64 pixels unless given)
    make_icon.py --theme DIR          the sizes a desktop theme wants, as
                                      DIR/<N>x<N>/apps/gantrel.png"""
import struct
import sys
import zlib
from pathlib import Path

SIZE = 64
SS = 4  # supersampling factor


def inside_round_rect(x, y, x0, y0, x1, y1, r):
    if not (x0 <= x <= x1 and y0 <= y <= y1):
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def shade(x, y):
    """Colour (r, g, b, a) at a point in 0..SIZE coordinates."""
    # Background: rounded square, vertical blue gradient.
    if not inside_round_rect(x, y, 2, 2, 62, 62, 12):
        return (0, 0, 0, 0)
    t = y / SIZE
    colour = (int(24 + 20 * t), int(74 + 30 * t), int(140 + 40 * t), 255)
    white = (240, 244, 248, 255)
    # Gantry: top beam and two legs.
    if inside_round_rect(x, y, 10, 12, 54, 19, 2):
        colour = white
    if inside_round_rect(x, y, 12, 12, 18, 52, 2) or inside_round_rect(x, y, 46, 12, 52, 52, 2):
        colour = white
    # Trolley hanging from the beam.
    if inside_round_rect(x, y, 27, 19, 37, 26, 1.5):
        colour = (200, 210, 222, 255)
    # Controller module between the legs with a green run lamp.
    if inside_round_rect(x, y, 23, 32, 41, 52, 2.5):
        colour = (52, 60, 72, 255)
        if (x - 32) ** 2 + (y - 38) ** 2 <= 9:
            colour = (70, 210, 110, 255)
        if 27 <= x <= 37 and (44 <= y <= 45.5 or 47.5 <= y <= 49):
            colour = (150, 160, 172, 255)
    return colour


THEME_SIZES = (16, 24, 32, 48, 64, 128, 256)


def render(size=SIZE):
    # The drawing is laid out on a 64-unit grid; other sizes scale it.
    scale = SIZE / size
    rows = []
    for py in range(size):
        row = bytearray([0])  # filter type: none
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(SS):
                for sx in range(SS):
                    r, g, b, a = shade((px + (sx + 0.5) / SS) * scale, (py + (sy + 0.5) / SS) * scale)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SS * SS
            alpha = acc[3] / n
            if acc[3]:
                row += bytes([round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(alpha)])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return b"".join(rows)


def png(raw, size=SIZE):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--theme":
        for n in THEME_SIZES:
            out = Path(sys.argv[2]) / f"{n}x{n}" / "apps" / "gantrel.png"
            out.parent.mkdir(parents=True, exist_ok=True)
            out.write_bytes(png(render(n), n))
            print(out)
        sys.exit(0)
    out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "resources" / "gantrel.png")
    size = int(sys.argv[2]) if len(sys.argv) > 2 else SIZE
    out.write_bytes(png(render(size), size))
    print(out)
