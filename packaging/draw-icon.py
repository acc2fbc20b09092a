#!/usr/bin/env python3
"""Draws the desktop icon of Ternox as PNG files: a grey field with a black frame, a dark-red
machine circle with a white outline and a white '>' chevron, and the words "mov" and "jmp" in
small white letters. The 32 x 32 picture is drawn pixel by pixel in the classic 16-colour
palette; the larger sizes are it scaled up without smoothing.

Usage: draw-icon.py FOLDER  (writes FOLDER/32x32/ternox.png and FOLDER/128x128/ternox.png)"""
import os
import struct
import sys
import zlib

GREY, BLACK, DARK_RED, WHITE = (192, 192, 192), (0, 0, 0), (128, 0, 0), (255, 255, 255)

# Letters three pixels wide and five high: 'X' is set.
GLYPHS = {
    "m": ["...", "X.X", "XXX", "X.X", "X.X"],
    "o": ["...", "XXX", "X.X", "X.X", "XXX"],
    "v": ["...", "X.X", "X.X", "X.X", ".X."],
    "j": ["..X", "...", "..X", "..X", "XX."],
    "p": ["...", "XXX", "X.X", "XXX", "X.."],
}


def draw():
    size = 32
    pixels = [[GREY] * size for _ in range(size)]
    for i in range(size):
        pixels[0][i] = pixels[size - 1][i] = pixels[i][0] = pixels[i][size - 1] = BLACK
    # The machine: a dark-red disc with a white rim.
    cx, cy, radius = 15.5, 12.5, 9.5
    for y in range(size):
        for x in range(size):
            d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
            if d <= radius - 1.2:
                pixels[y][x] = DARK_RED
            elif d <= radius:
                pixels[y][x] = WHITE
    # The chevron '>', two pixels thick.
    for step in range(6):
        for thick in range(2):
            pixels[7 + step][12 + step + thick] = WHITE
            pixels[18 - step][12 + step + thick] = WHITE
    # The words, side by side under the machine.
    x = 4
    for word in ("mov", "jmp"):
        for letter in word:
            for row, line in enumerate(GLYPHS[letter]):
                for col, bit in enumerate(line):
                    if bit == "X":
                        pixels[24 + row][x + col] = WHITE
            x += 4
        x += 2
    return pixels


def write_png(path, pixels, scale):
    size = len(pixels) * scale
    rows = b""
    for y in range(size):
        row = pixels[y // scale]
        rows += b"\0" + b"".join(bytes(row[x // scale]) for x in range(size))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as file:
        file.write(png)


if __name__ == "__main__":
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "icons")
    picture = draw()
    for scale in (1, 4):
        write_png(os.path.join(folder, "%dx%d" % (32 * scale, 32 * scale), "ternox.png"), picture, scale)
