#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""How many of content.xml's words a damaged file still holds, per file and
per damage kind: the words of the original content.xml that lie before the
first damaged byte of its data (what decodes from the damaged data as far as
it agrees with the original). Where the damage runs to the member's end (a
cut file, a wipe that reaches the end of the data), nothing after that point
is in the file at all, so no tool can show more: the figure is a ceiling.

    word_ceiling.py CORPUS_DIR [--kinds zero_4k,trunc_50,trunc_mid_member]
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
        if truth['kind'] not in kinds:
            continue
        original = zipfile.ZipFile(os.path.join(args.corpus, 'originals', truth['source'])).read('content.xml')
        every = words(original)
        if not sum(every.values()):
            continue  # nothing to score, as fidelity.py skips it
        member = next(m for m in truth['members'] if m['name'] == 'content.xml')
        if member['intact']:
            share, note = 1.0, 'intact'
        else:
            raw = open(os.path.join(args.corpus, 'damaged', truth['damaged']), 'rb').read()
            data = raw[member['data_offset']:member['data_end']]
            out = decodes_as_far_as_it_goes(data) if member['method'] == 8 else data
            agree = next((i for i in range(min(len(out), len(original))) if out[i] != original[i]),
                         min(len(out), len(original)))
            share = sum((words(original[:agree]) & every).values()) / sum(every.values())
            note = 'ceiling' if damage_reaches_end(truth, member) else 'before the damage'
        shares[truth['kind']].append(share)
        print('%-45s %4.0f%%  %s' % (fn[:-5], 100 * share, note))
    for kind in kinds:
        if shares[kind]:
            print('%-20s mean %4.0f%% over %d files with words' % (kind, 100 * sum(shares[kind]) / len(shares[kind]),
                                                                   len(shares[kind])))


if __name__ == '__main__':
    main()
