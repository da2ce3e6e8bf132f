#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""How many of the words a reader shows (content.xml's and styles.xml's) a
damaged file still holds, per file and per damage kind: the words of each
original part that lie before the first damaged byte of its data (what
decodes from the damaged data as far as it agrees with the original). Where the damage runs to the member's end (a
cut file, a wipe that reaches the end of the data), nothing after that point
is in the file at all, so no tool can show more: the figure is a ceiling.

For the variants of disk_damage.py, whose ground truth names the stretches of
the good file that are gone, a part whose bytes can still be had (its
data intact, or the damage undone: a transfer's line ends, a duplicated or
inserted sector) keeps all its words; one with bytes gone keeps the words
every byte of which a decoder can still know: given by a symbol whose bits
and whose block's code tables are all there (decoding may resume inside a
damaged block), or copied from bytes known in turn. The looser bound of
earlier tables (every word before the damage or in a whole Deflate block
after it, whatever that block copies from the lost bytes) is kept as
ceiling(..., exact=False): it counts words made of lost bytes and misses
those after the damage within its block.

    word_ceiling.py CORPUS_DIR [--kinds zero_4k,trunc_50,trunc_mid_member | --kinds all]
"""
import argparse
import collections
import json
import os
import re
import zipfile
import zlib


def words(xml):
    return collections.Counter(re.sub(rb'<[^>]*>', b' ', xml).decode('utf-8', 'replace').split())


def decodes_as_far_as_it_goes(data):
    out, inflater = b'', zlib.decompressobj(-15)
    for i in range(0, len(data), 64):
        try:
            out += inflater.decompress(data[i:i + 64])
        except zlib.error:
            break
    return out


def damage_reaches_end(truth, member):
    zeroed = truth['params'].get('zeroed')
    if zeroed:
        return zeroed[1] >= member['data_end']
    return truth['kind'].startswith('trunc')


# ------------------------------------------------- Deflate block walk ----
# Where each block of a Deflate stream (RFC 1951) starts and ends, in bits of
# the stream and in bytes of its output. Only output lengths are counted, so
# no window is kept. Codes are decoded by their code-length counts, the way
# Mark Adler's puff.c (in zlib's contrib) does it.
LENGTH_BASE = (3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131,
               163, 195, 227, 258)
LENGTH_EXTRA = (0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0)
DISTANCE_EXTRA = (0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13)
CODE_LENGTH_ORDER = (16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15)


class Bits:
    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, n):
        value = 0
        for i in range(n):
            value |= ((self.data[self.at >> 3] >> (self.at & 7)) & 1) << i
            self.at += 1
        return value


def huffman(lengths):
    """(codes per length, symbols in code order) of a canonical code."""
    counts = [0] * 16
    for n in lengths:
        counts[n] += 1
    counts[0] = 0
    offsets = [0, 0]
    for n in range(1, 15):
        offsets.append(offsets[n] + counts[n])
    symbols = [0] * len(lengths)
    for symbol, n in enumerate(lengths):
        if n:
            symbols[offsets[n]] = symbol
            offsets[n] += 1
    return counts, symbols


def decode(bits, code_table):
    counts, symbols = code_table
    code = first = index = 0
    for n in range(1, 16):
        code |= bits.take(1)
        if code - first < counts[n]:
            return symbols[index + code - first]
        index += counts[n]
        first = (first + counts[n]) << 1
        code <<= 1
    raise ValueError('no such code')


FIXED = (huffman([8] * 144 + [9] * 112 + [7] * 24 + [8] * 8), huffman([5] * 30))


def dynamic_codes(bits):
    literals, distances, code_lengths = bits.take(5) + 257, bits.take(5) + 1, bits.take(4) + 4
    order = [0] * 19
    for symbol in CODE_LENGTH_ORDER[:code_lengths]:
        order[symbol] = bits.take(3)
    length_code = huffman(order)
    lengths = []
    while len(lengths) < literals + distances:
        symbol = decode(bits, length_code)
        if symbol < 16:
            lengths.append(symbol)
        elif symbol == 16:
            lengths += [lengths[-1]] * (3 + bits.take(2))
        else:
            lengths += [0] * (3 + bits.take(3) if symbol == 17 else 11 + bits.take(7))
    return huffman(lengths[:literals]), huffman(lengths[literals:])


def skip_codes(bits, literal_code, distance_code):
    """Walks one block's codes to its end; the bytes they put out."""
    out = 0
    while True:
        symbol = decode(bits, literal_code)
        if symbol < 256:
            out += 1
        elif symbol == 256:
            return out
        else:
            out += LENGTH_BASE[symbol - 257] + bits.take(LENGTH_EXTRA[symbol - 257])
            bits.take(DISTANCE_EXTRA[decode(bits, distance_code)])


def deflate_blocks(data):
    """[(first bit, end bit, first output byte, end output byte)] of every block."""
    bits, out, blocks = Bits(data), 0, []
    while True:
        start, first_out = bits.at, out
        last, kind = bits.take(1), bits.take(2)
        if kind == 0:
            bits.at = (bits.at + 7) & ~7
            length = bits.take(16)
            bits.take(16)
            bits.at += 8 * length
            out += length
        elif kind in (1, 2):
            out += skip_codes(bits, *(FIXED if kind == 1 else dynamic_codes(bits)))
        else:
            raise ValueError('reserved block type')
        blocks.append((start, bits.at, first_out, out))
        if last:
            return blocks


DISTANCE_BASE = (1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049,
                 3073, 4097, 6145, 8193, 12289, 16385, 24577)


def known_output(data, lost):
    """Per output byte of the Deflate stream `data`, 1 where a decoder can
    still know it once the byte ranges `lost` of `data` are gone: it comes
    from a symbol whose bits (and whose block's code tables) are all still
    there, and where it is a copy, from bytes known in turn. Decoding may
    resume inside a damaged block, so symbols after the damage count; what
    they copy from the lost output does not."""
    lost_bits = [(8 * a, 8 * b) for a, b in lost]

    def touches(b0, b1):
        return any(b0 < y and b1 > x for x, y in lost_bits)

    bits, known = Bits(data), bytearray()
    while True:
        start = bits.at
        last, kind = bits.take(1), bits.take(2)
        if kind == 0:
            bits.at = (bits.at + 7) & ~7
            length = bits.take(16)
            bits.take(16)
            for _ in range(length):
                known.append(0 if touches(bits.at, bits.at + 8) else 1)
                bits.at += 8
        elif kind in (1, 2):
            literal_code, distance_code = FIXED if kind == 1 else dynamic_codes(bits)
            codes_lost = touches(start, bits.at)
            while True:
                first = bits.at
                symbol = decode(bits, literal_code)
                if symbol == 256:
                    break
                if symbol < 256:
                    known.append(0 if codes_lost or touches(first, bits.at) else 1)
                    continue
                length = LENGTH_BASE[symbol - 257] + bits.take(LENGTH_EXTRA[symbol - 257])
                code = decode(bits, distance_code)
                distance = DISTANCE_BASE[code] + bits.take(DISTANCE_EXTRA[code])
                whole = not codes_lost and not touches(first, bits.at)
                for _ in range(length):
                    known.append(known[-distance] if whole else 0)
        else:
            raise ValueError('reserved block type')
        if last:
            return known


# ------------------------------------------------ disk_damage.py variants ----
def word_spans(xml):
    """(start, end, word) of every word outside the tags, in bytes of xml."""
    text = re.sub(rb'<[^>]*>', lambda m: b' ' * len(m.group()), xml)
    for m in re.finditer(rb'\S+', text):
        for word in m.group().decode('utf-8', 'replace').split():
            yield m.start(), m.end(), word


def regions_after_damage(data_length, method, lost, compressed):
    """Output stretches a decoder can still get after the first damaged byte:
    for a stored member the bytes between the damage; for a deflated one the
    whole blocks that lie after the first damaged byte and touch no damage.
    A block after the damage may copy from the damaged output before it, so
    its words are an upper bound: fair for a ceiling."""
    if method == 0:
        ends = [0] + [b for _, b in lost]
        starts = [a for a, _ in lost] + [data_length]
        return [(e, s) for e, s in zip(ends[1:], starts[1:]) if s > e]
    first = min(a for a, _ in lost)
    return [(out0, out1) for bit0, bit1, out0, out1 in deflate_blocks(compressed)
            if bit0 >= 8 * first and not any(bit0 < 8 * b and bit1 > 8 * a for a, b in lost)]


def lost_in_data(truth, good_member):
    d0, d1 = good_member['data_offset'], good_member['data_end']
    return [(max(a, d0) - d0, min(b, d1) - d0) for a, b in truth['params']['lost'] if a < d1 and b > d0]


def disk_damage_kept(corpus, truth, original, member, exact=True):
    """The words of `original` a decoder can still get from `member`, a part
    of a disk_damage.py variant, and a note: with `exact`, the words all of
    whose bytes it can know; otherwise the bound of every word before the
    damage or in a whole block after it, whatever those blocks copy."""
    every = words(original)
    if member['recoverable']:
        return every, 'intact' if member['data_intact'] else 'undone'
    stem = os.path.splitext(truth['source'])[0]
    layout = json.load(open(os.path.join(corpus, 'originals', stem + '.json')))['members']
    good_member = next(m for m in layout if m['name'] == member['name'])
    good = open(os.path.join(corpus, 'originals', truth['source']), 'rb').read()
    compressed = good[good_member['data_offset']:good_member['data_end']]
    raw = open(os.path.join(corpus, 'damaged', truth['damaged']), 'rb').read()
    damaged = raw[member['data_offset']:member['data_end']]
    lost = lost_in_data(truth, good_member)
    if exact and member['method'] == 8:
        known = known_output(compressed, lost)
        kept = collections.Counter(w for a, b, w in word_spans(original) if b <= len(known) and all(known[a:b]))
        return kept & every, 'every byte a decoder can know'
    out = decodes_as_far_as_it_goes(damaged) if member['method'] == 8 else damaged
    agree = next((i for i in range(min(len(out), len(original))) if out[i] != original[i]),
                 min(len(out), len(original)))
    regions = [(0, agree)] + regions_after_damage(len(compressed), member['method'], lost, compressed)
    kept = collections.Counter(w for a, b, w in word_spans(original) if any(a >= r0 and b <= r1 for r0, r1 in regions))
    return kept & every, 'before the damage and whole blocks after'


def part_kept(corpus, truth, part, exact=True):
    """(words of the original part, those the damaged file still holds, note);
    None where the file has no such part."""
    try:
        original = zipfile.ZipFile(os.path.join(corpus, 'originals', truth['source'])).read(part)
    except KeyError:
        return None
    every = words(original)
    member = next((m for m in truth['members'] if m['name'] == part), None)
    if member is None:
        return every, collections.Counter(), 'lost'
    if 'recoverable' in member:
        kept, note = disk_damage_kept(corpus, truth, original, member, exact)
        return every, kept, note
    if member['intact']:
        return every, every, 'intact'
    raw = open(os.path.join(corpus, 'damaged', truth['damaged']), 'rb').read()
    data = raw[member['data_offset']:member['data_end']]
    out = decodes_as_far_as_it_goes(data) if member['method'] == 8 else data
    agree = next((i for i in range(min(len(out), len(original))) if out[i] != original[i]),
                 min(len(out), len(original)))
    return every, words(original[:agree]) & every, 'ceiling' if damage_reaches_end(truth, member) else 'before the damage'


# The parts whose words a reader shows: the body, and the master pages,
# headers and footers of the styles. A page layout the damage took is
# rebuilt, so the words a part still holds all show.
SHOWN_PARTS = ('content.xml', 'styles.xml')


def ceiling(corpus, truth, exact=True):
    """(share, note) of the shown parts' words the damaged file still holds,
    or None where the original has no words to score."""
    total = kept = 0
    notes = []
    for part in SHOWN_PARTS:
        found = part_kept(corpus, truth, part, exact)
        if found is None:
            continue
        every, still, note = found
        total += sum(every.values())
        kept += sum(still.values())
        if sum(every.values()):
            notes.append('%s %s' % (part.split('.')[0], note))
    if not total:
        return None  # nothing to score, as fidelity.py skips it
    return kept / total, ', '.join(notes)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('corpus')
    ap.add_argument('--kinds', default='zero_4k,trunc_50,trunc_mid_member')
    args = ap.parse_args()
    kinds = args.kinds.split(',')
    shares = collections.defaultdict(list)
    for fn in sorted(os.listdir(os.path.join(args.corpus, 'damaged'))):
        if not fn.endswith('.json'):
            continue
        truth = json.load(open(os.path.join(args.corpus, 'damaged', fn)))
        if truth['kind'] not in kinds and kinds != ['all']:
            continue
        if truth['kind'] not in shares:
            shares[truth['kind']] = []
        found = ceiling(args.corpus, truth)
        if found is None:
            continue
        share, note = found
        shares[truth['kind']].append(share)
        print('%-45s %4.0f%%  %s' % (fn[:-5], 100 * share, note))
    for kind in (list(shares) if kinds == ['all'] else kinds):
        if shares[kind]:
            print('%-20s mean %4.0f%% over %d files with words' % (kind, 100 * sum(shares[kind]) / len(shares[kind]),
                                                                   len(shares[kind])))


if __name__ == '__main__':
    main()
