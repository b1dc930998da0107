#!/usr/bin/env python3
"""Draws the pictures of the Crayon skin (resources/Skins/Crayon): the ten
section pictures and the notification-area icons under system/.  Plain
shapes in crayon colours, written as PNG with the standard library only.
Usage: tools/make_crayon_skin.py <skin folder>"""
import os
import struct
import sys
import zlib

COLOURS = [(230, 159, 0), (86, 180, 233), (0, 158, 115), (240, 228, 66), (204, 121, 167),
           (0, 114, 178), (213, 94, 0), (153, 153, 51), (102, 102, 102), (68, 170, 153)]


def png(path, size, pixel):
    rows = b"".join(b"\0" + b"".join(struct.pack("BBBB", *pixel(x, y)) for x in range(size)) for y in range(size))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(rows, 9)))
        out.write(chunk(b"IEND", b""))


def section_picture(index, colour):
    def pixel(x, y):
        inside = 2 <= x < 30 and 2 <= y < 30
        if not inside:
            return (0, 0, 0, 0)
        # A white mark whose shape tells the sections apart: index + 1 bars.
        bars = index + 1
        column = (x - 6) // 2
        if 8 <= y < 24 and 0 <= column < bars and (x - 6) % 2 == 0 and x < 27:
            return (255, 255, 255, 255)
        return (*colour, 255)
    return pixel


def tray_picture(colour):
    def pixel(x, y):
        dx, dy = x - 7.5, y - 7.5
        return (*colour, 255) if dx * dx + dy * dy <= 49 else (0, 0, 0, 0)
    return pixel


def main():
    skin = sys.argv[1]
    os.makedirs(os.path.join(skin, "Sections"), exist_ok=True)
    os.makedirs(os.path.join(skin, "system"), exist_ok=True)
    lines = ["[Size]", "Sections=32", "", "[Sections]"]
    for i, colour in enumerate(COLOURS):
        name = "section%d.png" % i
        png(os.path.join(skin, "Sections", name), 32, section_picture(i, colour))
        lines.append("S%d=%s" % (i, name))
    with open(os.path.join(skin, "Skin.ini"), "w", newline="\r\n") as out:
        out.write("\n".join(lines) + "\n")
    for name, colour in (("tray.png", (0, 114, 178)), ("tray_newmail.png", (213, 94, 0)),
                         ("tray_off.png", (153, 153, 153))):
        png(os.path.join(skin, "system", name), 16, tray_picture(colour))


if __name__ == "__main__":
    main()
