#!/usr/bin/env python3
"""Draws the program's icon (a rounded square with two arrows turning into each other) and
writes config/icons/*.png, icon.ico and the front end's app-icon.png and favicon.ico.
Pure Python: the pixels are computed here, supersampled for smooth edges."""
import math
import struct
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
TOP = (0x2F, 0x6F, 0xEB)
BOTTOM = (0x7B, 0x3F, 0xE4)


def inside_rounded(x, y, r):
    cx = min(max(x, r), 1 - r)
    cy = min(max(y, r), 1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def on_arrows(x, y):
    # Two arcs of a ring around the centre, each ending in an arrow head.
    dx, dy = x - 0.5, y - 0.5
    d = math.hypot(dx, dy)
    a = math.atan2(dy, dx)
    ring = 0.20 <= d <= 0.30
    for start in (0.35, 0.35 + math.pi):
        rel = (a - start) % (2 * math.pi)
        if ring and rel < 2.3:
            return True
        # head at the end of the arc
        end = start + 2.3
        hx, hy = 0.5 + 0.25 * math.cos(end), 0.5 + 0.25 * math.sin(end)
        tx, ty = -math.sin(end), math.cos(end)  # direction of travel
        nx, ny = math.cos(end), math.sin(end)
        px, py = x - hx, y - hy
        along = px * tx + py * ty
        across = px * nx + py * ny
        if 0 <= along <= 0.13 and abs(across) <= 0.11 * (1 - along / 0.13):
            return True
    return False


def render(size):
    ss = 4
    rows = []
    for j in range(size):
        row = bytearray()
        for i in range(size):
            cover = 0
            white = 0
            for sj in range(ss):
                for si in range(ss):
                    x = (i + (si + 0.5) / ss) / size
                    y = (j + (sj + 0.5) / ss) / size
                    if inside_rounded(x, y, 0.22):
                        cover += 1
                        if on_arrows(x, y):
                            white += 1
            n = ss * ss
            t = j / max(size - 1, 1)
            base = [round(TOP[k] * (1 - t) + BOTTOM[k] * t) for k in range(3)]
            alpha = cover / n
            if cover:
                w = white / cover
                rgb = [round(base[k] * (1 - w) + 255 * w) for k in range(3)]
            else:
                rgb = [0, 0, 0]
            row += bytes(rgb + [round(alpha * 255)])
        rows.append(bytes(row))
    return rows


def png(rows, size):
    raw = b"".join(b"\x00" + r for r in rows)

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def ico(images):
    # PNG-encoded entries, in the given order.
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset + len(body))
        body += data
    return out + body


def main():
    sizes = {}
    for size in (16, 24, 32, 48, 64, 128, 256):
        sizes[size] = png(render(size), size)
    icons = ROOT / "config" / "icons"
    icons.mkdir(parents=True, exist_ok=True)
    (icons / "32x32.png").write_bytes(sizes[32])
    (icons / "128x128.png").write_bytes(sizes[128])
    (icons / "128x128@2x.png").write_bytes(sizes[256])
    (icons / "icon.ico").write_bytes(ico([(s, sizes[s]) for s in (32, 16, 24, 48, 64, 256)]))
    public = ROOT / "frontend" / "public"
    public.mkdir(parents=True, exist_ok=True)
    (public / "app-icon.png").write_bytes(sizes[256])
    (public / "favicon.ico").write_bytes(ico([(48, sizes[48])]))


if __name__ == "__main__":
    main()
