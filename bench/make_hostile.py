#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Writes hostile drawings that test how memory and time grow, deterministically:

  tiny_blocks.odg    content.xml as hundreds of thousands of tiny dynamic Deflate
                     blocks, with a wrong CRC-32
  random_claim.odg   content.xml as random bytes behind a header claiming the
                     most output Deflate could give for them
  big_content.odg    a large content.xml with a wrong CRC-32
  members_N.odg      a drawing of N small members with a central directory

    make_hostile.py OUT_DIR [--blocks 450000] [--random-mb 1] [--content-mb 60]
                    [--members 10000,40000,160000]
"""
import argparse
import os
import random
import struct
import zlib

CODE_LENGTH_ORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15]


class Bits:
    """Bits as Deflate packs them, from each byte's least significant bit on."""
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.used = 0

    def put(self, value, count):
        self.acc |= (value & ((1 << count) - 1)) << self.used
        self.used += count
        while self.used >= 8:
            self.out.append(self.acc & 0xff)
            self.acc >>= 8
            self.used -= 8

    def put_code(self, code, length):
        """A Huffman code goes out from its most significant bit on."""
        reversed_code = int(format(code, '0%db' % length)[::-1], 2)
        self.put(reversed_code, length)

    def padded(self):
        return bytes(self.out) + (bytes([self.acc]) if self.used else b'')


def tiny_dynamic_block(bits, last, literal):
    """A dynamic block holding one literal: the literal and end-of-block in 1 bit
    each, sent with a code length code of four 2-bit codes (0, 1, 17, 18)."""
    bits.put(1 if last else 0, 1)
    bits.put(2, 2)
    bits.put(0, 5)
    bits.put(0, 5)
    bits.put(15, 4)
    for symbol in CODE_LENGTH_ORDER:
        bits.put(2 if symbol in (0, 1, 17, 18) else 0, 3)
    # zeros up to the literal, a 1, zeros up to end-of-block, a 1, no distance code
    zeros_before = literal
    zeros_after = 256 - literal - 1
    put_zeros(bits, zeros_before)
    bits.put_code(1, 2)
    put_zeros(bits, zeros_after)
    bits.put_code(1, 2)
    bits.put_code(0, 2)
    bits.put_code(0, 1)
    bits.put_code(1, 1)


def put_zeros(bits, count):
    """Runs of zero lengths with codes 18 (11-138) and 17 (3-10), single ones with code 0."""
    while count >= 11:
        run = min(count, 138)
        if count - run in (1, 2):
            run -= 3
        bits.put_code(3, 2)
        bits.put(run - 11, 7)
        count -= run
    if count >= 3:
        bits.put_code(2, 2)
        bits.put(count - 3, 3)
        count = 0
    for _ in range(count):
        bits.put_code(0, 2)


def local_header(name, method, crc, csize, usize):
    return struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, method, 0, 0x21, crc, csize, usize, len(name), 0) + name


def central_record(name, method, crc, csize, usize, offset):
    return struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, method, 0, 0x21, crc, csize, usize,
                       len(name), 0, 0, 0, 0, 0, offset) + name


def archive(members):
    """members: (name, method, crc, data, claimed size); a central directory follows."""
    out = bytearray()
    records = bytearray()
    for name, method, crc, data, usize in members:
        name = name.encode()
        records += central_record(name, method, crc, len(data), usize, len(out))
        out += local_header(name, method, crc, len(data), usize) + data
    end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, min(len(members), 0xffff), min(len(members), 0xffff),
                      len(records), len(out), 0)
    return bytes(out + records + end)


def deflated(data, level=6):
    z = zlib.compressobj(level, zlib.DEFLATED, -15)
    return z.compress(data) + z.flush()


MIMETYPE = b'application/vnd.oasis.opendocument.graphics'


def mimetype_member():
    return ('mimetype', 0, zlib.crc32(MIMETYPE), MIMETYPE, len(MIMETYPE))


def content_text(size, rng):
    head = ('<?xml version="1.0" encoding="UTF-8"?>\n<office:document-content '
            'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
            'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
            'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2">'
            '<office:body><office:drawing><draw:page draw:name="page1">')
    tail = '</draw:page></office:drawing></office:body></office:document-content>'
    words = ['salvage', 'drawing', 'shape', 'page', 'curve', 'line', 'text', 'frame', 'layer', 'style']
    parts = [head]
    length = len(head) + len(tail)
    while length < size:
        para = '<text:p>%s %d</text:p>' % (' '.join(rng.choice(words) for _ in range(8)), rng.randrange(10 ** 6))
        parts.append(para)
        length += len(para)
    parts.append(tail)
    return ''.join(parts).encode()


def write(path, data):
    with open(path, 'wb') as f:
        f.write(data)
    print('%-40s %12d bytes' % (path, len(data)))


def tiny_blocks(out_dir, blocks):
    bits = Bits()
    text = b'<a>' + b'x' * (blocks - 7) + b'</a>'
    for i, byte in enumerate(text):
        tiny_dynamic_block(bits, i == len(text) - 1, byte)
    data = bits.padded()
    assert zlib.decompressobj(-15).decompress(data) == text
    wrong_crc = zlib.crc32(text) ^ 0x1
    write(os.path.join(out_dir, 'tiny_blocks.odg'),
          archive([mimetype_member(), ('content.xml', 8, wrong_crc, data, len(text))]))


def random_claim(out_dir, megabytes, rng):
    data = rng.randbytes(megabytes << 20)
    claimed = min(1032 * len(data), 0xffffffff)
    write(os.path.join(out_dir, 'random_claim.odg'),
          archive([mimetype_member(), ('content.xml', 8, 0x12345678, data, claimed)]))


def big_content(out_dir, megabytes, rng):
    text = content_text(megabytes << 20, rng)
    write(os.path.join(out_dir, 'big_content.odg'),
          archive([mimetype_member(), ('content.xml', 8, zlib.crc32(text) ^ 0x1, deflated(text), len(text))]))


def many_members(out_dir, count, rng):
    members = [mimetype_member()]
    for i in range(count):
        body = b'<p n="%d">%s</p>' % (i, rng.randbytes(8).hex().encode())
        members.append(('Objects/part%06d.xml' % i, 8, zlib.crc32(body), deflated(body), len(body)))
    text = content_text(4096, rng)
    members.append(('content.xml', 8, zlib.crc32(text), deflated(text), len(text)))
    write(os.path.join(out_dir, 'members_%d.odg' % count), archive(members))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('out_dir')
    parser.add_argument('--blocks', type=int, default=450000)
    parser.add_argument('--random-mb', type=int, default=1)
    parser.add_argument('--content-mb', type=int, default=60)
    parser.add_argument('--members', default='10000,40000,160000')
    parser.add_argument('--only', help='one of tiny_blocks, random_claim, big_content, members')
    args = parser.parse_args()
    os.makedirs(args.out_dir, exist_ok=True)
    rng = random.Random(22)
    if args.only in (None, 'tiny_blocks'):
        tiny_blocks(args.out_dir, args.blocks)
    if args.only in (None, 'random_claim'):
        random_claim(args.out_dir, args.random_mb, rng)
    if args.only in (None, 'big_content'):
        big_content(args.out_dir, args.content_mb, rng)
    if args.only in (None, 'members'):
        for count in (int(c) for c in args.members.split(',') if c):
            many_members(args.out_dir, count, rng)


if __name__ == '__main__':
    main()
