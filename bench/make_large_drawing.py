#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Writes a large drawing archive the way office suites lay them out:
mimetype first and stored, XML parts deflated behind data descriptors, noisy
PNG pictures stored, BMP pictures deflated. Deterministic by seed.

    make_large_drawing.py OUT.odg [--pages 12] [--width 1024] [--height 768]
"""
import argparse
import random
import struct
import zipfile
import zlib


def noisy_png(w, h, rng):
    def chunk(tag, data):
        return struct.pack('>I', len(data)) + tag + data + struct.pack('>I', zlib.crc32(tag + data) & 0xffffffff)
    raw = b''.join(b'\x00' + rng.randbytes(w * 3) for _ in range(h))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 1)) + chunk(b'IEND', b''))


def gradient_bmp(w, h, rng):
    row = bytes((x * 7 + rng.randrange(4)) & 0xff for x in range(w * 3))
    pixels = row * h
    header = b'BM' + struct.pack('<IHHI', 54 + len(pixels), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + pixels


def content(pages):
    body = ''.join(
        '<draw:page draw:name="page%d" draw:master-page-name="Default">'
        '<draw:custom-shape draw:style-name="gr1" svg:width="10cm" svg:height="2cm" svg:x="1cm" svg:y="1cm">'
        '<text:p>Page %d title</text:p></draw:custom-shape>'
        '<draw:frame svg:width="20cm" svg:height="15cm" svg:x="1cm" svg:y="4cm">'
        '<draw:image xlink:href="Pictures/p%d.%s"/></draw:frame></draw:page>' % (i, i, i, 'png' if i % 2 else 'bmp')
        for i in range(1, pages + 1))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<office:document-content '
            'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
            'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
            'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
            'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
            'xmlns:xlink="http://www.w3.org/1999/xlink" office:version="1.2">'
            '<office:body><office:drawing>' + body + '</office:drawing></office:body></office:document-content>')


class Unseekable:
    """Makes zipfile write data descriptors, as streaming writers do."""
    def __init__(self, f):
        self.f = f
        self.n = 0

    def write(self, b):
        self.n += len(b)
        return self.f.write(b)

    def tell(self):
        return self.n

    def flush(self):
        self.f.flush()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('out')
    ap.add_argument('--pages', type=int, default=12)
    ap.add_argument('--width', type=int, default=1024)
    ap.add_argument('--height', type=int, default=768)
    ap.add_argument('--seed', type=int, default=1)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    with open(args.out, 'wb') as raw:
        with zipfile.ZipFile(Unseekable(raw), 'w') as z:
            z.writestr('mimetype', 'application/vnd.oasis.opendocument.graphics', zipfile.ZIP_STORED)
            z.writestr('content.xml', content(args.pages), zipfile.ZIP_DEFLATED)
            for i in range(1, args.pages + 1):
                if i % 2:
                    z.writestr('Pictures/p%d.png' % i, noisy_png(args.width, args.height, rng), zipfile.ZIP_STORED)
                else:
                    z.writestr('Pictures/p%d.bmp' % i, gradient_bmp(args.width, args.height, rng), zipfile.ZIP_DEFLATED)
            entries = ''.join(' <manifest:file-entry manifest:full-path="%s" manifest:media-type="%s"/>\n' % (n, t)
                              for n, t in [('content.xml', 'text/xml')] +
                              [('Pictures/p%d.%s' % (i, 'png' if i % 2 else 'bmp'), 'image/png' if i % 2 else 'image/bmp')
                               for i in range(1, args.pages + 1)])
            z.writestr('META-INF/manifest.xml',
                       '<?xml version="1.0" encoding="UTF-8"?>\n<manifest:manifest '
                       'xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">\n'
                       ' <manifest:file-entry manifest:full-path="/" manifest:version="1.2" '
                       'manifest:media-type="application/vnd.oasis.opendocument.graphics"/>\n' + entries +
                       '</manifest:manifest>\n', zipfile.ZIP_DEFLATED)


if __name__ == '__main__':
    main()
