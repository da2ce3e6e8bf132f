#!/usr/bin/env python3
"""Writes the small EMF pictures that seed the picture fuzz target."""
import struct
import sys
from pathlib import Path


def record(rtype, body=b""):
    return struct.pack("<II", rtype, 8 + len(body)) + body


def header(width, height, records_bytes, nrecords):
    body = struct.pack("<4i", 0, 0, width - 1, height - 1)
    body += struct.pack("<4i", 0, 0, width * 26, height * 26)
    body += struct.pack("<IIIIHHIII", 0x464D4520, 0x10000, 108 + records_bytes, nrecords + 1, 4, 0, 0, 0, 0)
    body += struct.pack("<iiii", 1024, 768, 270, 203)
    body += struct.pack("<III", 0, 0, 0)
    body += struct.pack("<II", 270000, 203000)
    return record(1, body)


def picture(*records):
    data = b"".join(records) + record(14, struct.pack("<III", 0, 16, 20))  # EMR_EOF
    return header(100, 80, len(data), len(records) + 1) + data


brush = record(39, struct.pack("<II4BI", 1, 0, 255, 0, 0, 0, 0))  # CREATEBRUSHINDIRECT, red
pen = record(38, struct.pack("<IIii4B", 2, 0, 3, 0, 0, 0, 255, 0))  # CREATEPEN, blue
select_brush = record(37, struct.pack("<I", 1))
select_pen = record(37, struct.pack("<I", 2))
rectangle = record(43, struct.pack("<4i", 10, 10, 60, 50))
ellipse = record(42, struct.pack("<4i", 20, 5, 90, 70))
polyline16 = record(87, struct.pack("<4iI", 0, 0, 99, 79, 4) + struct.pack("<8h", 0, 0, 99, 10, 50, 79, 0, 0))
move_to = record(27, struct.pack("<ii", 5, 5))
line_to = record(54, struct.pack("<ii", 95, 75))
text = "Tessary".encode("utf-16-le") + b"\0\0"  # padded to a multiple of four
ext_text_out = record(84, struct.pack("<4iIff", 0, 0, 99, 79, 1, 1.0, 1.0)
                      + struct.pack("<iiIII4iI", 10, 40, 7, 76, 0, 0, 0, 99, 79, 76 + len(text))
                      + text + struct.pack("<7I", *([8] * 7)))

seeds = {
    "empty.emf": picture(),
    "red_rectangle.emf": picture(brush, select_brush, rectangle),
    "ellipse_and_pen.emf": picture(pen, select_pen, brush, select_brush, ellipse, move_to, line_to),
    "polyline16.emf": picture(pen, select_pen, polyline16),
    "text.emf": picture(ext_text_out),
}
out = Path(sys.argv[1] if len(sys.argv) > 1 else ".")
for name, data in seeds.items():
    (out / name).write_bytes(data)
