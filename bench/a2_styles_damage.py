#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Drawings on an A2 landscape page whose styles.xml is damaged.

Each original drawing gets an A2 landscape page (its page layouts widened in
styles.xml) and text frames spread across the whole page, then three damaged
copies in which only styles.xml suffers: cut (the file ends inside it),
zero_4k (a zeroed stretch of its data) and foreign (its data overwritten from
some other file). Written in the corpus layout, so the word-share scripts can
read it: OUT/originals/NAME.odg, OUT/damaged/NAME__KIND.{odg,json}.

  python3 bench/a2_styles_damage.py tests/corpus/data/originals OUT
"""
import glob
import json
import os
import random
import re
import sys
import zipfile

A2_LANDSCAPE = ('59.4cm', '42cm')
# Where the frames go, in cm: the corners and the middle of the A2 page,
# most of them outside an A4 portrait page.
SPOTS = [(2, 2), (25, 2), (48, 2), (2, 20), (25, 20), (48, 20), (2, 38), (25, 38), (48, 38), (52, 30)]
WORDS = ['Aldebaran', 'Betelgeuse', 'Capella', 'Deneb', 'Enif', 'Fomalhaut', 'Gienah', 'Hadar', 'Izar', 'Jabbah']


def widened_styles(styles):
    width, height = A2_LANDSCAPE
    styles = re.sub(r'fo:page-width="[^"]*"', 'fo:page-width="%s"' % width, styles)
    styles = re.sub(r'fo:page-height="[^"]*"', 'fo:page-height="%s"' % height, styles)
    return re.sub(r'style:print-orientation="[a-z]*"', 'style:print-orientation="landscape"', styles)


def frames():
    out = ''
    for (x, y), word in zip(SPOTS, WORDS):
        out += ('<draw:frame svg:width="7cm" svg:height="1.5cm" svg:x="%dcm" svg:y="%dcm">'
                '<draw:text-box><text:p>%s %s</text:p></draw:text-box></draw:frame>' % (x, y, word, word.upper()))
    return out


def with_frames(content):
    at = content.find('</draw:page>')
    return content[:at] + frames() + content[at:] if at >= 0 else content


def write_package(path, members, styles_last):
    names = [n for n in members if n != 'mimetype']
    names.sort(key=lambda n: (n == 'styles.xml') == styles_last)
    with zipfile.ZipFile(path, 'w') as z:
        if 'mimetype' in members:
            z.writestr(zipfile.ZipInfo('mimetype'), members['mimetype'], zipfile.ZIP_STORED)
        for name in names:
            z.writestr(name, members[name], zipfile.ZIP_DEFLATED)


def styles_data(path):
    with zipfile.ZipFile(path) as z:
        info = z.getinfo('styles.xml')
    with open(path, 'rb') as f:
        f.seek(info.header_offset + 26)
        name_len, extra_len = int.from_bytes(f.read(2), 'little'), int.from_bytes(f.read(2), 'little')
    start = info.header_offset + 30 + name_len + extra_len
    return start, start + info.compress_size


def damage(kind, path, rng):
    data = bytearray(open(path, 'rb').read())
    start, end = styles_data(path)
    at = start + (end - start) * 2 // 5
    if kind == 'cut':
        return bytes(data[:at]), {'cut_at': at}
    stop = min(end, at + 4096)
    data[at:stop] = bytes(stop - at) if kind == 'zero_4k' else bytes(rng.getrandbits(8) for _ in range(stop - at))
    return bytes(data), {'overwritten': [at, stop]}


def main(originals, out):
    os.makedirs(os.path.join(out, 'originals'), exist_ok=True)
    os.makedirs(os.path.join(out, 'damaged'), exist_ok=True)
    rng = random.Random(1)
    for source in sorted(glob.glob(os.path.join(originals, '*.odg'))):
        with zipfile.ZipFile(source) as z:
            members = {n: z.read(n) for n in z.namelist() if not n.endswith('/')}
        if 'styles.xml' not in members or 'content.xml' not in members:
            continue
        members['styles.xml'] = widened_styles(members['styles.xml'].decode()).encode()
        members['content.xml'] = with_frames(members['content.xml'].decode()).encode()
        stem = os.path.basename(source)[:-4] + '_a2'
        original = os.path.join(out, 'originals', stem + '.odg')
        write_package(original, members, styles_last=False)
        for kind in ('cut', 'zero_4k', 'foreign'):
            staged = os.path.join(out, 'damaged', stem + '__' + kind + '.odg')
            write_package(staged, members, styles_last=kind == 'cut')
            damaged, params = damage(kind, staged, rng)
            open(staged, 'wb').write(damaged)
            with open(staged[:-4] + '.json', 'w') as f:
                json.dump({'kind': kind, 'source': stem + '.odg', 'params': params}, f)


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2])
