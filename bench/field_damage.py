#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Field damage: from each good document, variants with exactly one header
field damaged - compressed size, size, CRC-32, name, method or a flag bit -
in one member's local header, or in its directory record, or in its local
header with the directory cut off behind the last member.  Only header bytes
change, so every member's data is intact and should come back byte-exact.
Each variant is repaired with tessary-cli and its output checked with
Python's zipfile against the original; the table has one row per field and
witness, summed over the documents and the members damaged (mimetype,
content.xml, styles.xml, the manifest, a picture).

    field_damage.py [--cli PATH] [--out DIR] [--originals DIR]... [--only SUBSTRING]
                    [--fidelity] [--tools-dir DIR] [--table FILE]

Variants, their ground truth (NAME.json), the repaired files and per-variant
results (results.jsonl) go to --out, which must lie outside the repository.
"""
import argparse
import collections
import json
import os
import random
import struct
import subprocess
import sys
import zipfile
import zlib

from corpus_table import fresh
from kinds_table import ODF_EXTENSIONS, convert

UNREADABLE = (zipfile.BadZipFile, zlib.error, EOFError, NotImplementedError, RuntimeError)
HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)

# Local file header, ZIP application note (APPNOTE.TXT) 4.3.7.
LOCAL_SIGNATURE = b'PK\x03\x04'
LOCAL_FLAGS = 6
LOCAL_METHOD = 8
LOCAL_CRC = 14
LOCAL_COMPRESSED_SIZE = 18
LOCAL_SIZE = 22
LOCAL_NAME_LENGTH = 26
LOCAL_EXTRA_LENGTH = 28
LOCAL_NAME = 30
# Central directory file header, 4.3.12.
CENTRAL_SIGNATURE = b'PK\x01\x02'
CENTRAL_FLAGS = 8
CENTRAL_METHOD = 10
CENTRAL_CRC = 16
CENTRAL_COMPRESSED_SIZE = 20
CENTRAL_SIZE = 24
CENTRAL_NAME_LENGTH = 28
CENTRAL_EXTRA_LENGTH = 30
CENTRAL_COMMENT_LENGTH = 32
CENTRAL_LOCAL_OFFSET = 42
CENTRAL_NAME = 46
# End of central directory record, 4.3.16.
END_SIGNATURE = b'PK\x05\x06'
END_ENTRIES = 10
END_CENTRAL_OFFSET = 16

FLAG_ENCRYPTED = 0
FLAG_DESCRIPTOR = 3
FLAG_UTF8 = 0x800

# field: (struct format, offset in the local header, offset in the directory
# record, the bits one of which is flipped).  Sizes take a low bit: a claim
# that stays within the file is one a walk would act on.  Bit 3 of the method
# turns stored into deflated and back.
FIELDS = {
    'compressed size': ('<I', LOCAL_COMPRESSED_SIZE, CENTRAL_COMPRESSED_SIZE, range(16)),
    'size': ('<I', LOCAL_SIZE, CENTRAL_SIZE, range(16)),
    'crc-32': ('<I', LOCAL_CRC, CENTRAL_CRC, range(32)),
    'method': ('<H', LOCAL_METHOD, CENTRAL_METHOD, [3]),
    'flag: encrypted': ('<H', LOCAL_FLAGS, CENTRAL_FLAGS, [FLAG_ENCRYPTED]),
    'flag: descriptor': ('<H', LOCAL_FLAGS, CENTRAL_FLAGS, [FLAG_DESCRIPTOR]),
    'name': None,
}
WITNESSES = ('local header', 'directory', 'local header, directory cut')
CONTROLS = ('no damage', 'directory cut')
ROLES = {'mimetype': 'mimetype', 'content': 'content.xml', 'styles': 'styles.xml',
         'manifest': 'META-INF/manifest.xml', 'picture': None}


def classes():
    return list(CONTROLS) + ['%s in %s' % (f, w) for f in FIELDS for w in WITNESSES]


def read_directory(data):
    """The directory records of an intact archive: name, CRC-32, where the
    record and its local header lie; and where the directory starts."""
    end = data.rfind(END_SIGNATURE)
    if end < 0:
        raise ValueError('no end of central directory record')
    count, = struct.unpack_from('<H', data, end + END_ENTRIES)
    at = start = struct.unpack_from('<I', data, end + END_CENTRAL_OFFSET)[0]
    records = []
    for _ in range(count):
        if data[at:at + 4] != CENTRAL_SIGNATURE:
            raise ValueError('no directory record at %d' % at)
        records.append(directory_record(data, at))
        name_length, extra_length, comment_length = struct.unpack_from('<HHH', data, at + CENTRAL_NAME_LENGTH)
        at += CENTRAL_NAME + name_length + extra_length + comment_length
    return records, start


def directory_record(data, at):
    flags, = struct.unpack_from('<H', data, at + CENTRAL_FLAGS)
    crc, compressed_size = struct.unpack_from('<II', data, at + CENTRAL_CRC)
    name_length, = struct.unpack_from('<H', data, at + CENTRAL_NAME_LENGTH)
    local, = struct.unpack_from('<I', data, at + CENTRAL_LOCAL_OFFSET)
    if data[local:local + 4] != LOCAL_SIGNATURE:
        raise ValueError('no local header at %d' % local)
    local_name_length, local_extra_length = struct.unpack_from('<HH', data, local + LOCAL_NAME_LENGTH)
    data_start = local + LOCAL_NAME + local_name_length + local_extra_length
    raw = data[at + CENTRAL_NAME:at + CENTRAL_NAME + name_length]
    return {'name': raw.decode('utf-8' if flags & FLAG_UTF8 else 'cp437'), 'crc32': '%08x' % crc,
            'central': at, 'local': local, 'name_length': name_length,
            'data': (data_start, data_start + compressed_size)}


def role_member(files, role):
    wanted = ROLES[role]
    if wanted:
        return next((m for m in files if m['name'] == wanted), None)
    pictures = [m for m in files if m['name'].startswith('Pictures/')]
    pictures = pictures or [m for m in files if m['name'].startswith('Thumbnails/')]
    return pictures[0] if pictures else None


def flip_bit(data, at, field, rng):
    fmt, _, _, bits = FIELDS[field]
    value, = struct.unpack_from(fmt, data, at)
    bit = rng.choice(list(bits))
    struct.pack_into(fmt, data, at, value ^ (1 << bit))
    return {'offset': at, 'was': value, 'now': value ^ (1 << bit)}


def change_name(data, at, length, rng):
    """One letter of the name becomes another, never a folder separator."""
    name = data[at:at + length].decode('latin-1')
    position = rng.choice([i for i, c in enumerate(name) if c != '/' and c < '\x80'])
    letter = rng.choice([c for c in 'abcdefghijklmnopqrstuvwxyz' if c != name[position]])
    data[at + position] = ord(letter)
    return {'offset': at + position, 'was': name, 'now': name[:position] + letter + name[position + 1:]}


def damage(good, start, member, field, witness, rng):
    """good with the one field damaged (and the directory cut when asked); what changed."""
    data = bytearray(good)
    in_local = witness != 'directory'
    header = member['local'] if in_local else member['central']
    if field == 'name':
        change = change_name(data, header + (LOCAL_NAME if in_local else CENTRAL_NAME), member['name_length'], rng)
    else:
        change = flip_bit(data, header + FIELDS[field][1 if in_local else 2], field, rng)
    if witness.endswith('directory cut'):
        del data[start:]
    return bytes(data), change


def variants(path, good):
    """(name, class, role and name of the member damaged or None, bytes, change) for one good document."""
    stem, ext = os.path.splitext(os.path.basename(path))
    records, start = read_directory(good)
    files = [r for r in records if not r['name'].endswith('/')]
    yield stem + '__intact' + ext, 'no damage', None, None, good, None
    yield stem + '__directory-cut' + ext, 'directory cut', None, None, good[:start], {'cut_at': start}
    for field in FIELDS:
        for witness in WITNESSES:
            for role in ROLES:
                member = role_member(files, role)
                if member is None:
                    continue
                name = '%s__%s__%s__%s%s' % (stem, field.replace(': ', '-').replace(' ', '-'),
                                              witness.replace(', ', '-').replace(' ', '-'), role, ext)
                rng = random.Random(name)
                data, change = damage(good, start, member, field, witness, rng)
                yield name, '%s in %s' % (field, witness), role, member['name'], data, change


def write_variants(originals, out, only):
    """Writes every variant and its ground truth; their list."""
    made = []
    for folder in originals:
        for fn in sorted(os.listdir(folder)):
            if not fn.endswith(ODF_EXTENSIONS) or only not in fn:
                continue
            source = os.path.join(folder, fn)
            good = open(source, 'rb').read()
            records = [r for r in read_directory(good)[0] if not r['name'].endswith('/')]
            for name, klass, role, member, data, change in variants(source, good):
                path = os.path.join(out, 'variants', name)
                open(path, 'wb').write(data)
                truth = {'class': klass, 'source': source, 'role': role, 'member': member, 'change': change,
                         'members': ground_truth(records, good, data)}
                json.dump(truth, open(path + '.json', 'w'), indent=1, sort_keys=True)
                made.append((name, path, truth))
    return made


def ground_truth(records, good, damaged):
    """Each file member's name, CRC-32 and whether its data are still those of the good document."""
    return [{'name': r['name'], 'crc32': r['crc32'],
             'data_intact': damaged[r['data'][0]:r['data'][1]] == good[r['data'][0]:r['data'][1]]}
            for r in records]


def original_members(path):
    """{name: bytes} of a good document's file members."""
    with zipfile.ZipFile(path) as z:
        return {i.filename: z.read(i) for i in z.infolist() if not i.is_dir()}


def repair(cli, path, dest):
    """Runs the repair; (exit status, its JSON report or None, the output's path)."""
    os.makedirs(dest)
    run = subprocess.run([cli, 'repair', path, '--dest', dest, '--json', '--no-media'],
                         capture_output=True, text=True, timeout=600)
    try:
        report = json.loads(run.stdout)[0]
    except (ValueError, IndexError):
        report = None
    return run.returncode, report, os.path.join(dest, 'ODGFIX_' + os.path.basename(path))


def read_output(path):
    """(opens, {name: bytes}) of the rebuilt archive; members that cannot be read are left out."""
    if not os.path.exists(path):
        return False, {}
    try:
        z = zipfile.ZipFile(path)
    except (zipfile.BadZipFile, OSError):
        return False, {}
    with z:
        try:
            opens = z.testzip() is None
        except UNREADABLE:
            opens = False
        got = {}
        for info in z.infolist():
            if not info.is_dir():
                try:
                    got[info.filename] = z.read(info)
                except UNREADABLE:
                    pass
    return opens, got


def score(name, truth, originals, status, report, output):
    """What came back of the members whose data are intact, and what the report says of them."""
    everything = originals[truth['source']]
    original = {m['name']: everything[m['name']] for m in truth['members'] if m['data_intact']}
    opens, got = read_output(output)
    lists = {}
    for which in ('whole', 'partial', 'lost'):
        for m in (report or {}).get(which, []):
            lists.setdefault(m, []).append(which)
    exact = [n for n, data in original.items() if got.get(n) == data]
    whole = [n for n in original if lists.get(n) == ['whole']]
    return {'variant': name, 'class': truth['class'], 'source': truth['source'], 'role': truth['role'],
            'member': truth['member'], 'status': status,
            'outcome': (report or {}).get('outcome'), 'intact': len(original), 'exact': len(exact),
            'missing': sorted(n for n in original if n not in got),
            'wrong': sorted(n for n in original if n in got and n not in exact),
            'whole_not_exact': sorted(set(whole) - set(exact)),
            'exact_not_whole': sorted(set(exact) - set(whole)),
            'not_one_list': sorted(n for n in original if len(lists.get(n, [])) != 1),
            'extra': sorted(n for n in got if n not in everything),
            'lists': {n: lists.get(n, []) for n in sorted(set(original) | set(lists))},
            'opens': opens, 'output': output if os.path.exists(output) else None}


def run_all(cli, made, out):
    originals = {}
    results = []
    for name, path, truth in made:
        if truth['source'] not in originals:
            originals[truth['source']] = original_members(truth['source'])
        status, report, output = repair(cli, path, os.path.join(out, 'repaired', name))
        results.append(score(name, truth, originals, status, report, output))
    return results


def add_fidelity(results, tools_dir, out):
    """Words and images of the original that each output's PDF shows, as fidelity.py counts them."""
    sys.path.insert(0, tools_dir)
    import fidelity
    import peers
    candidates = {r['variant']: r['output'] for r in results if r['output']}
    for source in {r['source'] for r in results}:
        candidates[reference_key(source)] = source
    converted = convert(peers, candidates, os.path.join(out, 'pdf'))

    def pdf(key):
        return os.path.join(out, 'pdf', key + '.pdf')

    references = {}
    for r in results:
        key = reference_key(r['source'])
        if key not in references:
            references[key] = (fidelity.words(pdf(key)), fidelity.images(pdf(key)))
        words, images = references[key]
        opens = r['lo_opens'] = bool(converted.get(r['variant'], {}).get('opens'))
        shown = (fidelity.words(pdf(r['variant'])) if opens else None) or collections.Counter()
        # as fidelity.py, a document without words is not scored on them
        r['words'] = sum((shown & words).values()) / sum(words.values()) if words else None
        r['images'] = (min(fidelity.images(pdf(r['variant'])), images) / images if images else 1.0) if opens else 0.0


def reference_key(source):
    return os.path.splitext(os.path.basename(source))[0] + '__original'


COLUMNS = ('files', 'intact', 'exact', 'whole!ex', 'ex!whole', 'lists!=1', 'extra', 'opens')
LEGEND = ('files: variants; intact: members whose data the variant keeps intact; exact: of them, back '
          'byte-exact;\nwhole!ex: reported whole but not byte-exact; ex!whole: byte-exact but not reported whole; '
          'lists!=1: members\nin no list of the report or in more than one; extra: names in the output that the '
          'original lacks;\nopens: outputs that zipfile opens and tests clean')


def table(results, with_fidelity):
    rows = collections.OrderedDict((k, []) for k in classes())
    for r in results:
        rows[r['class']].append(r)
    head = '%-48s' % 'field damaged in' + ''.join('%9s' % c for c in COLUMNS)
    head += '%9s%8s%8s' % ('LO opens', 'words', 'images') if with_fidelity else ''
    lines = [head, '-' * len(head)]
    for klass, rs in list(rows.items()) + [('TOTAL', results)]:
        if rs:
            lines.append(table_row(klass, rs, with_fidelity))
    legend = LEGEND + (';\nLO opens: outputs LibreOffice converts to PDF; words, images: mean share of the '
                       'original\'s that the PDF shows' if with_fidelity else '')
    return '\n'.join(lines[:-1] + ['-' * len(head), lines[-1], '', legend])


def table_row(klass, rs, with_fidelity):
    counts = (len(rs), sum(r['intact'] for r in rs), sum(r['exact'] for r in rs),
              sum(len(r['whole_not_exact']) for r in rs), sum(len(r['exact_not_whole']) for r in rs),
              sum(len(r['not_one_list']) for r in rs), sum(len(r['extra']) for r in rs), sum(r['opens'] for r in rs))
    line = '%-48s' % klass + ''.join('%9d' % c for c in counts)
    if with_fidelity:
        line += '%9d' % sum(r['lo_opens'] for r in rs)
        line += ''.join('%7s%%' % mean([r[k] for r in rs]) for k in ('words', 'images'))
    return line


def mean(shares):
    shares = [s for s in shares if s is not None]
    return '%.0f' % (100 * sum(shares) / len(shares)) if shares else '-'


def shortfalls(results):
    """Per class, how many variants fall short, by the role of the member damaged, and the
    worst of them as the CLI reported it."""
    by_class = collections.OrderedDict((k, []) for k in classes())
    for r in results:
        if r['missing'] or r['wrong'] or r['whole_not_exact'] or r['not_one_list'] or r['extra'] or not r['opens']:
            by_class[r['class']].append(r)
    lines = []
    for klass, rs in by_class.items():
        if rs:
            roles = collections.Counter(r['role'] or '-' for r in rs)
            worst = max(rs, key=lambda r: (len(r['missing']) + len(r['wrong']), len(r['whole_not_exact'])))
            lines.append('%s: %d of %d variants short (%s)\n    e.g. %s' % (
                klass, len(rs), sum(r['class'] == klass for r in results),
                ', '.join('%s %d' % m for m in sorted(roles.items())), describe(worst)))
    return '\n'.join(lines)


def describe(r):
    said = lambda n: '%s %s' % (n, '/'.join(r['lists'].get(n) or ['unlisted']))
    parts = ['%s (damaged %s): exit %s, outcome %s' % (r['variant'], r['member'], r['status'], r['outcome'])]
    for what in ('missing', 'wrong', 'whole_not_exact', 'not_one_list'):
        if r[what]:
            parts.append('%s: %s' % (what.replace('_', ' '), ', '.join(said(n) for n in r[what])))
    if r['extra']:
        parts.append('extra: ' + ', '.join(said(n) for n in r['extra']))
    if not r['opens']:
        parts.append('output does not open')
    return '; '.join(parts)


def default_cli():
    for build in ('test', 'release'):
        path = os.path.join(REPO, 'build', build, 'cli', 'tessary-cli')
        if os.path.exists(path):
            return path
    return None


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--cli', default=default_cli())
    ap.add_argument('--out', default='/tmp/tessary-field-damage')
    ap.add_argument('--originals', action='append')
    ap.add_argument('--only', default='')
    ap.add_argument('--fidelity', action='store_true')
    ap.add_argument('--tools-dir', default=os.path.join(REPO, '..', 'shared', 'tools'))
    ap.add_argument('--table', help='also write the table to this file')
    a = ap.parse_args()
    if not a.cli:
        ap.error('no tessary-cli in build/test or build/release; give --cli')
    out = os.path.abspath(a.out)
    if os.path.commonpath([out, REPO]) == REPO:
        ap.error('--out must lie outside the repository')
    fresh(out)
    for sub in ('variants', 'repaired'):
        os.makedirs(os.path.join(out, sub))
    originals = [os.path.normpath(o) for o in a.originals or [os.path.join(REPO, '..', 'shared', 'corpus', 'originals')]]
    made = write_variants(originals, out, a.only)
    results = run_all(os.path.abspath(a.cli), made, out)
    if a.fidelity:
        add_fidelity(results, os.path.abspath(a.tools_dir), out)
    with open(os.path.join(out, 'results.jsonl'), 'w') as f:
        f.writelines(json.dumps(r, sort_keys=True) + '\n' for r in results)
    documents = len({r['source'] for r in results})
    text = 'from %d documents in %s\n\n' % (documents, ', '.join(originals)) + table(results, a.fidelity)
    print(text + '\n\n' + (shortfalls(results) or 'every intact member came back byte-exact'))
    if a.table:
        open(a.table, 'w').write(text + '\n')


if __name__ == '__main__':
    main()
