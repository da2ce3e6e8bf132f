#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Disk and transfer damage: from each good document, variants damaged the
way disks and transfers damage files - a text-mode transfer either way, a
sector written twice, lost or taken from another file, a cluster of another
file's bytes, sectors read as zeros, a tail never written, a download resumed
with the wrong bytes - each with its ground truth in the format of
shared/tools/damage.py: per member its CRC-32, sizes, method, where its local
header, data and descriptor lie in the damaged file and whether they are
intact there, and besides:

  recoverable  the member's original bytes can still be had from the damaged
               file: its data are intact, or undoing the damage gives them back
  reversible   undoing the damage (a whole-file conversion, a duplicated or
               inserted sector taken out) gives this member back exactly

For the whole-file conversions "intact" means reversible, as the conversion
can be undone over the whole file; data_intact stays byte equality in place.
Each variant's params name the stretches of the good file whose bytes are
gone ("lost", in the good file's offsets), which word_ceiling.py reads.

    disk_damage.py [--out DIR] [--originals DIR]... [--classes a,b] [--only SUBSTRING]
                   [--seed N] [--tools-dir DIR] [--list-classes]

Writes DIR/originals (copies with their layout as JSON), DIR/damaged
(NAME.EXT + NAME.json) and DIR/index.json; DIR must lie outside the repository.
The same documents, seed and classes always give the same bytes.
"""
import argparse
import hashlib
import json
import os
import random
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
SHARED = os.path.join(REPO, '..', 'shared')
ODF_EXTENSIONS = ('.odg', '.otg', '.odt', '.ott', '.ods', '.ots', '.odp', '.otp')
DOCUMENT_KINDS = {'g': 'drawing', 't': 'text', 's': 'spreadsheet', 'p': 'presentation'}
SECTOR = 512
CLUSTER = 4096
VERSION = 1

CLASSES = {
    'crlf_added': 'text-mode transfer: every LF byte became CR LF (whole file)',
    'crlf_stripped': 'text-mode transfer the other way: every CR LF pair became LF (whole file)',
    'sector_dup_content': "a 512-byte sector inside content.xml's data written twice (file grows by 512)",
    'sector_dup_other': 'a 512-byte sector written twice inside the largest picture, or else the largest '
                        'other member',
    'sector_lost': "a 512-byte sector inside content.xml's data missing (file shrinks by 512)",
    'sector_foreign': "a 512-byte sector of another document's member inserted inside content.xml's data "
                      '(file grows by 512)',
    'cluster_foreign': "a 4 KiB cluster overwritten with another document's member bytes (length kept)",
    'sectors_zeroed': 'three scattered 512-byte sectors read as zeros',
    'tail_zeroed': 'the last third of the file zeroed (length kept)',
    'resumed_download': 'cut at 60-80% of its length, then 20-40% of its length of unrelated bytes appended',
}
# Classes whose damage can be undone as a whole, and what undoing means.
UNDO = {
    'crlf_added': 'every CR LF back to LF',
    'crlf_stripped': 'a CR put back before some LFs; the CRC-32 of each member confirms which',
    'sector_dup_content': 'the second copy of the sector taken out',
    'sector_dup_other': 'the second copy of the sector taken out',
    'sector_foreign': 'the inserted sector taken out',
}
WHOLE_FILE = ('crlf_added', 'crlf_stripped')


class Edit:
    """Bytes [start, end) of the good file replaced by `new`; start == end inserts
    before byte start. `destroys` when the good bytes cannot be had back."""

    def __init__(self, start, end, new, destroys):
        self.start, self.end, self.new, self.destroys = start, end, bytes(new), destroys

    def delta(self):
        return len(self.new) - (self.end - self.start)


def apply_edits(good, edits):
    out, at = bytearray(), 0
    for e in edits:
        out += good[at:e.start] + e.new
        at = e.end
    return bytes(out + good[at:])


def place(edits, offset, is_end=False):
    """Where the good file's `offset` lies in the damaged file. A stretch's
    end is not moved by an insertion at that end (it belongs to what follows);
    an offset inside a replaced stretch keeps its distance from the stretch's
    start, as far as the bytes put there reach."""
    shift = 0
    for e in edits:
        if e.start < offset < e.end:
            return e.start + shift + min(offset - e.start, len(e.new))
        if e.end < offset or (e.end == offset and (e.start < offset or not is_end)):
            shift += e.delta()
    return offset + shift


# ---------------------------------------------------------------- where ----
def file_members(members):
    return [m for m in members if not m['is_dir'] and m['compressed_size'] > 0]


def content_member(members):
    return next((m for m in members if m['name'] == 'content.xml'), None)


def other_member(members):
    """The largest picture, or else the largest member other than content.xml."""
    files = [m for m in file_members(members) if m['name'] != 'content.xml']
    pictures = [m for m in files if m['name'].startswith('Pictures/')]
    return max(pictures or files, key=lambda m: m['compressed_size'], default=None)


def sector_inside(member, rng):
    """An aligned sector that ends strictly inside the member's data, so that
    bytes written after it (or instead of its end) fall in the data; one wholly
    inside the data when there is one. None when no sector boundary is inside."""
    if member is None:
        return None
    d0, d1 = member['data_offset'], member['data_end']
    ending_inside = [s for s in range(0, d1 - SECTOR, SECTOR) if s + SECTOR > d0]
    choices = [s for s in ending_inside if s >= d0] or ending_inside
    return rng.choice(choices) if choices else None


# --------------------------------------------------------------- foreign ----
def foreign_bytes(other, other_members, count, rng):
    """count bytes of another document, from inside its largest deflated member
    (running on into what follows it when the member is shorter): real file
    contents that belong to no member of this one."""
    deflated = [m for m in file_members(other_members) if m['method'] == 8] or file_members(other_members)
    member = max(deflated, key=lambda m: m['compressed_size'])
    start = member['data_offset'] + rng.randrange(max(1, member['compressed_size'] - count))
    chunk = (other[start:] + other)[:count]
    return chunk, {'from': other_members[0]['source'], 'member': member['name'], 'offset': start}


# ---------------------------------------------------------------- damage ----
def crlf_added(good, **_):
    return [Edit(i, i, b'\r', False) for i in range(len(good)) if good[i] == 0x0A], {}


def crlf_stripped(good, **_):
    # a document without a CR LF pair comes through such a transfer unharmed
    edits = [Edit(i, i + 1, b'', False) for i in range(len(good) - 1) if good[i:i + 2] == b'\r\n']
    return edits or None, {}


def sector_dup(good, target, rng):
    s = sector_inside(target, rng)
    if s is None:
        return None, {}
    return [Edit(s + SECTOR, s + SECTOR, good[s:s + SECTOR], False)], {'sector': s, 'member': target['name']}


def sector_dup_content(good, members, rng, **_):
    return sector_dup(good, content_member(members), rng)


def sector_dup_other(good, members, rng, **_):
    return sector_dup(good, other_member(members), rng)


def sector_lost(good, members, rng, **_):
    target = content_member(members)
    s = sector_inside(target, rng)
    if s is None:
        return None, {}
    return [Edit(s, s + SECTOR, b'', True)], {'sector': s, 'member': target['name']}


def sector_foreign(good, members, rng, foreign, **_):
    target = content_member(members)
    s = sector_inside(target, rng)
    if s is None:
        return None, {}
    chunk, where = foreign(SECTOR, rng)
    return [Edit(s + SECTOR, s + SECTOR, chunk, False)], {'inserted_at': s + SECTOR, 'member': target['name'],
                                                          'foreign': where}


def cluster_foreign(good, rng, foreign, **_):
    start = rng.randrange(-(-len(good) // CLUSTER)) * CLUSTER
    end = min(len(good), start + CLUSTER)
    chunk, where = foreign(end - start, rng)
    return [Edit(start, end, chunk, True)], {'cluster': start, 'foreign': where}


def sectors_zeroed(good, rng, **_):
    starts = [s * SECTOR for s in sorted(rng.sample(range(-(-len(good) // SECTOR)), 3))]
    ends = [min(len(good), s + SECTOR) for s in starts]
    return [Edit(s, e, bytes(e - s), True) for s, e in zip(starts, ends)], {'sectors': starts}


def tail_zeroed(good, **_):
    start = len(good) - len(good) // 3
    return [Edit(start, len(good), bytes(len(good) - start), True)], {}


def resumed_download(good, rng, **_):
    cut = len(good) * rng.randint(60, 80) // 100
    appended = rng.randbytes(len(good) * rng.randint(20, 40) // 100)
    return [Edit(cut, len(good), appended, True)], {'cut_at': cut, 'appended': len(appended)}


DAMAGE = {name: globals()[name] for name in CLASSES}


# ----------------------------------------------------------- ground truth ----
def judge(members, good, damaged, edits, klass):
    """Each member's places in the damaged file and whether it is intact,
    recoverable and reversible there."""
    reversible_class = klass in UNDO
    out = []
    for original in members:
        m = dict(original)
        h0, d0, d1 = m['header_offset'], m['data_offset'], m['data_end']
        descriptor_end = d1 + m['descriptor_len']

        def same(start, end):
            at = place(edits, start)
            return damaged[at:at + end - start] == good[start:end]

        m['header_intact'] = same(h0, d0)
        m['data_intact'] = same(d0, d1)
        m['descriptor_intact'] = same(d1, descriptor_end) if m['descriptor_len'] else None
        m['reversible'] = reversible_class
        m['recoverable'] = m['data_intact'] or reversible_class or not any(
            e.destroys and e.start < d1 and e.end > d0 for e in edits)
        in_place = m['header_intact'] and m['data_intact'] and m['descriptor_intact'] is not False
        m['intact'] = True if klass in WHOLE_FILE else in_place
        if klass in WHOLE_FILE:
            # a CR put before the data's first byte belongs to what precedes it
            m['changed_in_data'] = sum(1 for e in edits if d0 <= e.start < d1 and not e.start == e.end == d0)
        m['header_offset'], m['data_offset'] = place(edits, h0), place(edits, d0)
        m['data_end'] = place(edits, d1, is_end=True)
        out.append(m)
    return out


def lost_stretches(edits):
    return [[e.start, e.end] for e in edits if e.destroys and e.end > e.start]


def make(klass, good, members, rng, foreign):
    """(damaged bytes, members, params), or None where the class does not apply."""
    edits, params = DAMAGE[klass](good=good, members=members, rng=rng, foreign=foreign)
    if edits is None:
        return None
    damaged = apply_edits(good, edits)
    if klass in WHOLE_FILE:
        params['changed_bytes'] = len(edits)
    params['lost'] = lost_stretches(edits)
    return damaged, judge(members, good, damaged, edits, klass), params


# ------------------------------------------------------------------ files ----
def load_originals(folders, layout):
    """[(path, bytes, members)] of every good document, sorted by file name."""
    found = []
    for folder in folders:
        for fn in os.listdir(folder):
            if fn.endswith(ODF_EXTENSIONS):
                found.append(os.path.join(folder, fn))
    originals = []
    for path in sorted(found, key=os.path.basename):
        good = open(path, 'rb').read()
        members = layout(good)[0]
        for m in members:
            m['source'] = os.path.basename(path)
        originals.append((path, good, members))
    return originals


def document_kind(name):
    return DOCUMENT_KINDS[os.path.splitext(name)[1][-1]]


def write_original(out, path, good, members, dump_json):
    fn = os.path.basename(path)
    shutil.copyfile(path, os.path.join(out, 'originals', fn))
    clean = [{k: v for k, v in m.items() if k != 'source'} for m in members]
    with open(os.path.join(out, 'originals', os.path.splitext(fn)[0] + '.json'), 'w') as f:
        dump_json({'source': fn, 'sha256': hashlib.sha256(good).hexdigest(), 'members': clean}, f)
    files = [m for m in members if not m['is_dir']]
    return {'stem': os.path.splitext(fn)[0], 'file': fn, 'kind': document_kind(fn), 'size': len(good),
            'sha256': hashlib.sha256(good).hexdigest(), 'members': len(members), 'file_members': len(files)}


def write_variant(out, klass, seed, source, good, members, foreign, dump_json):
    stem, ext = os.path.splitext(os.path.basename(source))
    rng = random.Random('disk_damage|%d|%s|%s' % (seed, stem, klass))
    made = make(klass, good, members, rng, foreign)
    if made is None:
        return None
    damaged, judged, params = made
    name = '%s__%s%s' % (stem, klass, ext)
    open(os.path.join(out, 'damaged', name), 'wb').write(damaged)
    judged = [{k: v for k, v in m.items() if k != 'source'} for m in judged]
    files = [m for m in judged if not m['is_dir']]
    counts = {'members': len(judged), 'file_members': len(files),
              'intact_file_members': sum(m['intact'] for m in files),
              'recoverable_file_members': sum(m['recoverable'] for m in files)}
    truth = {'generator': 'disk_damage.py v%d' % VERSION, 'kind': klass, 'description': CLASSES[klass],
             'reversible': klass in UNDO, 'undo': UNDO.get(klass), 'seed': seed,
             'source': os.path.basename(source), 'source_size': len(good),
             'source_sha256': hashlib.sha256(good).hexdigest(), 'damaged': name, 'damaged_size': len(damaged),
             'damaged_sha256': hashlib.sha256(damaged).hexdigest(), 'params': params, 'counts': counts,
             'members': judged}
    with open(os.path.join(out, 'damaged', stem + '__' + klass + '.json'), 'w') as f:
        dump_json(truth, f)
    return {'file': name, 'source': truth['source'], 'kind': klass, 'size': len(damaged), **counts,
            'params': params}


def foreign_from(originals, index):
    """Bytes from the next document in the list, so never this one's own."""
    _, other, other_members = originals[(index + 1) % len(originals)]
    return lambda count, rng: foreign_bytes(other, other_members, count, rng)


def write_corpus(out, originals, classes, seed, only, dump_json):
    index = {'seed': seed, 'classes': {k: CLASSES[k] for k in classes}, 'originals': [], 'damaged': [],
             'not_applicable': []}
    for i, (path, good, members) in enumerate(originals):
        if only not in os.path.basename(path):
            continue
        index['originals'].append(write_original(out, path, good, members, dump_json))
        for klass in classes:
            entry = write_variant(out, klass, seed, path, good, members, foreign_from(originals, i), dump_json)
            if entry:
                index['damaged'].append(entry)
            else:
                index['not_applicable'].append({'source': os.path.basename(path), 'kind': klass})
    with open(os.path.join(out, 'index.json'), 'w') as f:
        json.dump(index, f, indent=1)
        f.write('\n')
    return index


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--out', default='/tmp/tessary-disk-damage')
    ap.add_argument('--originals', action='append')
    ap.add_argument('--classes', default=','.join(CLASSES))
    ap.add_argument('--only', default='')
    ap.add_argument('--seed', type=int, default=1)
    ap.add_argument('--tools-dir', default=os.path.join(SHARED, 'tools'))
    ap.add_argument('--list-classes', action='store_true')
    a = ap.parse_args()
    if a.list_classes:
        for k, v in CLASSES.items():
            print('%-20s %s' % (k, v))
        return
    out = os.path.abspath(a.out)
    if os.path.commonpath([out, REPO]) == REPO:
        ap.error('--out must lie outside the repository')
    classes = a.classes.split(',')
    unknown = [k for k in classes if k not in CLASSES]
    if unknown:
        ap.error('unknown class: ' + ', '.join(unknown))
    sys.path.insert(0, os.path.abspath(a.tools_dir))
    from damage import dump_json, layout
    folders = a.originals or [os.path.join(SHARED, 'corpus', 'originals'),
                              os.path.join(REPO, 'tests', 'corpus', 'kinds', 'originals')]
    shutil.rmtree(out, ignore_errors=True)
    for sub in ('originals', 'damaged'):
        os.makedirs(os.path.join(out, sub))
    index = write_corpus(out, load_originals(folders, layout), classes, a.seed, a.only, dump_json)
    for d in index['damaged']:
        print('%-55s %8d bytes  intact %2d, recoverable %2d of %2d' % (
            d['file'], d['size'], d['intact_file_members'], d['recoverable_file_members'], d['file_members']))
    for n in index['not_applicable']:
        print('%s: %s does not apply' % (n['source'], n['kind']))


if __name__ == '__main__':
    main()
