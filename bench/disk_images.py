#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Disk images holding the corpus's documents, with ground truth, for carving.

Builds, without mounting anything, into DIR:

  fat32.img  mkfs.vfat -F 32 filled with mtools: live documents, documents
             deleted with their bytes intact, deleted documents partly
             overwritten by later files, and documents fragmented over the
             gaps that deleted small files left
  ext4.img   mkfs.ext4 -d: live documents and some removed with debugfs
             (the inode freed, the data blocks left as they were)
  raw.img    seeded random bytes with documents laid at random offsets, some
             on 512 or 4096 byte boundaries, some not, one cut short by the
             end of the image, one split in two at a 4096 byte boundary with
             foreign bytes between the halves

and NAME.json beside each image: per document its source, state (live,
deleted, partly overwritten or cut), whether it is fragmented, the extents
[offset, length] in the image that hold its bytes in file order, and per
member its name, CRC-32 and whether all its bytes are still there.

With --photorec, PhotoRec carves each image, and with --tessary CLI,
`CLI carve IMAGE --dest DIR --json` does (the files its report lists as
written are its outputs). One table then has a row per image and tool, and
one row per tool over all images; a second has the same columns per state of
the documents over all images:

  files written       files the tool wrote
  documents           documents laid in the image
  any member left     documents with at least one member whose bytes are all
                      still in the image (here and below, a member is a file
                      of the package: folders' entries hold no bytes, and a
                      rebuilt package need not keep them)
  all bytes in image  documents whose every byte is still in the image
  found               documents that an output was matched to: an output
                      goes to the document most of whose members (name and
                      CRC-32, mimetype aside) it lists, at least half of them
  rebuilt whole       found documents whose every member left in the image
                      is in one output byte-exact (reads back with its CRC-32)
  LibreOffice opens   (--soffice) documents whose best output (most members
                      left held byte-exact) LibreOffice opens and exports
  words shown         (--soffice) share of the original's words (PDF text as
                      a multiset, as shared/tools/fidelity.py counts them)
                      that the best output's PDF shows, 0 where no output
                      opens, averaged over the documents with any member
                      left; "of N" says how many, those whose original shows
                      no words being left out

    disk_images.py [--out DIR] [--size-mb 64] [--seed N] [--photorec]
                   [--tessary CLI] [--soffice] [--tools-dir SHARED_TOOLS]

The same seed and size always give the same layouts and ground truth.
"""
import argparse
import collections
import glob
import json
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
ODF_EXTENSIONS = ('.odg', '.odt', '.ods', '.odp', '.ott', '.ots', '.otp')
IMAGE_KINDS = ('fat32', 'ext4', 'raw')
# Every time stamp written into an image, so that a seed gives the same bytes.
FIXED_TIME = 1700000000


def corpus_documents():
    paths = glob.glob(os.path.join(REPO, 'tests/corpus/data/originals/*.odg'))
    paths += glob.glob(os.path.join(REPO, 'tests/corpus/kinds/originals/*'))
    return sorted(p for p in paths if p.endswith(ODF_EXTENSIONS))


def read_bytes(path):
    with open(path, 'rb') as f:
        return f.read()


def run(args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, text=True,
                          **kwargs).stdout


def member_spans(path):
    """Each member's name, CRC-32 and the bytes of the file it occupies, from
    its local header up to the next record."""
    with zipfile.ZipFile(path) as zf:
        infos = sorted(zf.infolist(), key=lambda i: i.header_offset)
        ends = [i.header_offset for i in infos[1:]] + [zf.start_dir]
        return [{'name': i.filename, 'crc32': i.CRC,
                 'span': [i.header_offset, end]} for i, end in zip(infos, ends)]


def merge_extents(extents):
    merged = []
    for offset, length in extents:
        if merged and merged[-1][0] + merged[-1][1] == offset:
            merged[-1][1] += length
        else:
            merged.append([offset, length])
    return merged


def blocks_to_extents(blocks, block_size, base, file_size):
    """Extents of a file whose block i lies at base + blocks[i] * block_size,
    the last one cut to the file's size."""
    extents, left = [], file_size
    for block in blocks:
        length = min(block_size, left)
        if length <= 0:
            break
        extents.append([base + block * block_size, length])
        left -= length
    return merge_extents(extents)


def bytes_at(image, extents):
    with open(image, 'rb') as f:
        parts = []
        for offset, length in extents:
            f.seek(offset)
            parts.append(f.read(length))
        return b''.join(parts)


def ground_truth_entry(image, source, name, extents, deleted):
    """What a carver can hope for: compares the image's bytes at the extents
    with the source, so overwriting is seen whatever did it."""
    data = read_bytes(source)
    found = bytes_at(image, extents)
    members = []
    for m in member_spans(source):
        start, end = m['span']
        members.append({'name': m['name'], 'crc32': m['crc32'],
                        'in_image': found[start:end] == data[start:end]})
    if len(found) < len(data):
        state = 'cut'
    elif deleted and found != data:
        state = 'partly overwritten'
    else:
        state = 'deleted' if deleted else 'live'
    return {'source': os.path.relpath(source, REPO), 'name': name,
            'size': len(data), 'state': state,
            'fragmented': len(extents) > 1, 'intact': found == data,
            'extents': extents, 'members': members}


def write_ground_truth(out, kind, image, documents, extra):
    truth = {'image': os.path.basename(image), 'kind': kind,
             'size': os.path.getsize(image), **extra, 'documents': documents}
    with open(os.path.join(out, kind + '.json'), 'w') as f:
        json.dump(truth, f, indent=1)


def random_file(rng, folder, name, size):
    path = os.path.join(folder, name)
    with open(path, 'wb') as f:
        f.write(rng.randbytes(size))
    return path


# FAT32 ---------------------------------------------------------------------

class Fat32:
    """An image file filled with mtools. mtools allocates from the FSInfo
    sector's next-free hint, so setting that hint picks where a new file's
    clusters go: at the first gap, or over a deleted file."""

    def __init__(self, image, size, volume_id):
        with open(image, 'wb') as f:
            f.truncate(size)
        clusters_wanted = 66000
        per_cluster = 1
        while size // (512 * per_cluster * 2) > clusters_wanted and per_cluster < 8:
            per_cluster *= 2
        run(['mkfs.vfat', '-F', '32', '-s', str(per_cluster), '--invariant',
             '-i', volume_id, image])
        self.image = image
        with open(image, 'rb') as f:
            boot = f.read(512)
        sector, self.per_cluster = struct.unpack_from('<HB', boot, 11)
        reserved, fats = struct.unpack_from('<HB', boot, 14)
        fat_sectors = struct.unpack_from('<I', boot, 36)[0]
        self.fsinfo = struct.unpack_from('<H', boot, 48)[0] * sector
        self.cluster_size = sector * self.per_cluster
        self.data_start = (reserved + fats * fat_sectors) * sector
        self.env = dict(os.environ, MTOOLS_SKIP_CHECK='1', SOURCE_DATE_EPOCH=str(FIXED_TIME))

    def set_next_free(self, cluster):
        with open(self.image, 'r+b') as f:
            f.seek(self.fsinfo + 492)
            f.write(struct.pack('<I', cluster))

    def copy(self, source, name, next_free=2):
        self.set_next_free(next_free)
        run(['mcopy', '-i', self.image, source, '::/' + name], env=self.env)

    def delete(self, name):
        run(['mdel', '-i', self.image, '::/' + name], env=self.env)

    def clusters(self, name):
        shown = run(['mshowfat', '-i', self.image, '::/' + name], env=self.env)
        chain = []
        for first, last in re.findall(r'<(\d+)(?:-(\d+))?>', shown):
            chain += range(int(first), int(last or first) + 1)
        return chain

    def extents(self, name, size):
        base = self.data_start - 2 * self.cluster_size
        return blocks_to_extents(self.clusters(name), self.cluster_size, base, size)


def build_fat32(out, docs, size, rng, scratch):
    """Live, fragmented, deleted intact, deleted and partly overwritten: the
    order of the writes below is what makes each of them."""
    image = os.path.join(out, 'fat32.img')
    fat = Fat32(image, size, '%08x' % rng.getrandbits(32))
    docs = list(docs)
    rng.shuffle(docs)
    small_first = sorted(docs[:8], key=os.path.getsize)
    fragmented, live = small_first[:3], small_first[3:]
    deleted, overwritten = docs[8:13], docs[13:]
    placed = {}

    def copy_doc(source, **kwargs):
        name = os.path.basename(source)
        fat.copy(source, name, **kwargs)
        placed[source] = fat.extents(name, os.path.getsize(source))

    for source in live + overwritten + deleted:
        copy_doc(source)
    # Gaps of 4 KiB, or of one cluster when clusters are larger: any document
    # of the corpus is larger, so it has to take several.
    gap = max(4096, fat.cluster_size)
    fillers = ['fill%03d.bin' % i for i in range(80)]
    for name in fillers:
        fat.copy(random_file(rng, scratch, name, gap), name)
    for name in fillers[::2]:
        fat.delete(name)
    for source in fragmented:
        copy_doc(source)
    for source in overwritten:
        fat.delete(os.path.basename(source))
    for i, source in enumerate(overwritten):
        first, length = placed[source][0]
        clusters = (length + fat.cluster_size - 1) // fat.cluster_size
        start = fat.data_start - 2 * fat.cluster_size
        over = (first - start) // fat.cluster_size + rng.randrange(clusters // 2 + 1)
        name = 'over%02d.bin' % i
        fat.copy(random_file(rng, scratch, name, fat.cluster_size * rng.randint(1, 4)),
                 name, next_free=over)
    removed = set(overwritten + deleted + fragmented[:1])
    for source in deleted + fragmented[:1]:
        fat.delete(os.path.basename(source))
    documents = [ground_truth_entry(image, s, os.path.basename(s), placed[s], s in removed)
                 for s in sorted(placed)]
    write_ground_truth(out, 'fat32', image, documents,
                       {'cluster_size': fat.cluster_size, 'data_start': fat.data_start})


# ext4 ----------------------------------------------------------------------

E2FS_ENV = dict(os.environ, E2FSPROGS_FAKE_TIME=str(FIXED_TIME))


def debugfs(image, request, write=False):
    return run(['debugfs'] + (['-w'] if write else []) + ['-R', request, image], env=E2FS_ENV)


def pin_change_times(image, tree, scratch):
    """mkfs.ext4 -d stamps each inode's change time with the clock."""
    commands = os.path.join(scratch, 'ctimes')
    with open(commands, 'w') as f:
        for folder, subfolders, files in os.walk(tree):
            for name in subfolders + files:
                path = '/' + os.path.relpath(os.path.join(folder, name), tree)
                f.write('sif %s ctime @%d\n' % (path, FIXED_TIME))
    run(['debugfs', '-w', '-f', commands, image], env=E2FS_ENV)


def build_ext4(out, docs, size, rng, scratch):
    image = os.path.join(out, 'ext4.img')
    tree = os.path.join(scratch, 'ext4-tree')
    os.makedirs(os.path.join(tree, 'Documents'))
    for i in range(24):
        random_file(rng, tree, 'cache%02d.bin' % i, rng.randint(1, 48) * 1024)
    names = {}
    for source in docs:
        name = '/Documents/' + os.path.basename(source)
        shutil.copyfile(source, tree + name)
        names[source] = name
    uuid = '%08x-%04x-%04x-%04x-%012x' % tuple(
        rng.getrandbits(b) for b in (32, 16, 16, 16, 48))
    if os.path.exists(image):
        os.remove(image)
    for folder, _, files in os.walk(tree):
        for path in [folder] + [os.path.join(folder, f) for f in files]:
            os.utime(path, (FIXED_TIME, FIXED_TIME))
    run(['mkfs.ext4', '-q', '-F', '-b', '4096', '-U', uuid,
         '-E', 'hash_seed=' + uuid, '-d', tree, image, '%dk' % (size // 1024)], env=E2FS_ENV)
    pin_change_times(image, tree, scratch)
    placed = {}
    for source, name in names.items():
        blocks = [int(b) for b in debugfs(image, 'blocks ' + name).split()]
        placed[source] = blocks_to_extents(blocks, 4096, 0, os.path.getsize(source))
    removed = sorted(rng.sample(docs, len(docs) // 3))
    for source in removed:
        debugfs(image, 'rm ' + names[source], write=True)
    documents = [ground_truth_entry(image, s, names[s], placed[s], s in removed)
                 for s in sorted(placed)]
    write_ground_truth(out, 'ext4', image, documents, {'block_size': 4096})


# raw -----------------------------------------------------------------------

def free_offset(rng, taken, size, length, align):
    """A random offset, a multiple of align, where length bytes overlap
    nothing taken (kept a sector apart)."""
    while True:
        offset = rng.randrange(0, size - length) // align * align
        if all(offset + length + 512 <= a or b + 512 <= offset for a, b in taken):
            taken.append((offset, offset + length))
            return offset


def build_raw(out, docs, size, rng):
    image = os.path.join(out, 'raw.img')
    disk = bytearray()
    while len(disk) < size:
        disk += rng.randbytes(min(1 << 20, size - len(disk)))
    docs = list(docs)
    rng.shuffle(docs)
    cut, split, whole = docs[0], docs[1], docs[2:]
    taken, placed = [], {}

    data = read_bytes(cut)
    keep = len(data) * 2 // 3
    disk[size - keep:] = data[:keep]
    taken.append((size - keep, size))
    placed[cut] = [[size - keep, keep]]

    data = read_bytes(split)
    half = max(4096, len(data) // 2 // 4096 * 4096)
    foreign = 4096 * rng.randint(1, 4)
    first = free_offset(rng, taken, size, len(data) + foreign, 4096)
    disk[first:first + half] = data[:half]
    disk[first + half + foreign:first + foreign + len(data)] = data[half:]
    placed[split] = [[first, half], [first + half + foreign, len(data) - half]]

    for i, source in enumerate(whole):
        data = read_bytes(source)
        offset = free_offset(rng, taken, size, len(data), (4096, 512, 1)[i % 3])
        disk[offset:offset + len(data)] = data
        placed[source] = [[offset, len(data)]]
    with open(image, 'wb') as f:
        f.write(disk)
    documents = [ground_truth_entry(image, s, None, placed[s], False)
                 for s in sorted(placed)]
    write_ground_truth(out, 'raw', image, documents, {})


# Scoring the carvers ---------------------------------------------------------

def local_members(data):
    """(name, CRC-32) of each local header, for a carved file whose central
    directory is gone."""
    found = set()
    for match in re.finditer(b'PK\x03\x04', data):
        at = match.start()
        if at + 30 > len(data):
            break
        crc, _, _, name_len = struct.unpack_from('<IIIH', data, at + 14)
        found.add((data[at + 30:at + 30 + name_len].decode('utf-8', 'replace'), crc))
    return found


def carved_members(path):
    """The members a carved file lists, and those that read back byte-exact."""
    data = read_bytes(path)
    listed, exact = local_members(data), set()
    try:
        with zipfile.ZipFile(path) as zf:
            for info in zf.infolist():
                listed.add((info.filename, info.CRC))
                try:
                    if zlib.crc32(zf.read(info)) == info.CRC:
                        exact.add((info.filename, info.CRC))
                except Exception:
                    pass
    except Exception:
        pass
    return listed, exact


def holds_bytes(member):
    """A folder's entry holds nothing, and a rebuilt package need not keep it."""
    return not member['name'].endswith('/')


def best_document(listed, documents):
    """The document most of whose members the carved file lists; mimetype
    says only the kind, so it does not count."""
    best, best_score = None, 0
    for doc in documents:
        wanted = {(m['name'], m['crc32']) for m in doc['members']
                  if m['name'] != 'mimetype' and holds_bytes(m)}
        score = len(wanted & listed)
        if score * 2 >= len(wanted) and score > best_score:
            best, best_score = doc, score
    return best


def members_left(doc):
    return {(m['name'], m['crc32']) for m in doc['members'] if m['in_image'] and holds_bytes(m)}


def run_photorec(out, kind):
    carved = os.path.join(out, 'photorec', kind)
    shutil.rmtree(carved, ignore_errors=True)
    os.makedirs(carved)
    commands = 'partition_none,fileopt,everything,disable,zip,enable,wholespace,search'
    subprocess.run(['photorec', '/log', '/d', os.path.join(carved, 'recup'), '/cmd',
                    os.path.join(out, kind + '.img'), commands],
                   cwd=carved, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
    return sorted(p for p in glob.glob(os.path.join(carved, 'recup*', '*'))
                  if os.path.basename(p) != 'report.xml')


def run_tessary(cli, out, kind):
    """The files `carve --json` says it wrote."""
    dest = os.path.join(out, 'tessary', kind)
    shutil.rmtree(dest, ignore_errors=True)
    os.makedirs(dest)
    result = subprocess.run([cli, 'carve', os.path.join(out, kind + '.img'), '--dest', dest, '--json'],
                            capture_output=True, text=True, timeout=1200)
    try:
        report = json.loads(result.stdout)
    except ValueError:
        sys.exit('%s carve %s.img printed no JSON (exit status %d):\n%s'
                 % (cli, kind, result.returncode, result.stderr))
    return sorted(entry['output'] for entry in report if entry.get('output'))


def match_outputs(outputs, documents):
    """Per document source, the outputs that best match it, each with the
    members it holds byte-exact, in path order."""
    matched = {}
    for path in outputs:
        listed, exact = carved_members(path)
        doc = best_document(listed, documents)
        if doc is not None:
            matched.setdefault(doc['source'], []).append((path, exact))
    return matched


def best_output(doc, candidates):
    """The output holding most of the members left in the image byte-exact;
    the first in path order of those that tie."""
    left = members_left(doc)
    return max(candidates, key=lambda c: len(left & c[1]))


# LibreOffice and the words it shows -------------------------------------------

def convert_to_pdf(inputs, pdfdir, batch=20):
    """{key: path} to pdfdir/key.pdf, a few files per LibreOffice process;
    the keys whose file LibreOffice opened and exported."""
    staged = os.path.join(pdfdir, 'in')
    os.makedirs(staged, exist_ok=True)
    paths = {}
    for key, path in sorted(inputs.items()):
        paths[key] = os.path.join(staged, key + os.path.splitext(path)[1])
        shutil.copyfile(path, paths[key])
    # A profile of its own, so that a LibreOffice already running elsewhere
    # does not take the conversion.
    profile = '-env:UserInstallation=file://' + os.path.join(pdfdir, 'profile')
    exported = set()

    def convert(keys):
        command = ['soffice', profile, '--headless', '--convert-to', 'pdf', '--outdir', pdfdir]
        child = subprocess.Popen(command + [paths[k] for k in keys], stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, text=True, start_new_session=True)
        try:
            shown = child.communicate(timeout=120 * len(keys))[0]
        except subprocess.TimeoutExpired:
            os.killpg(child.pid, 9)
            child.communicate()
            return False
        for match in re.finditer(r'convert (.*) -> .* using filter : (\S+)', shown):
            if match.group(2).endswith('_pdf_Export'):
                exported.add(os.path.splitext(os.path.basename(match.group(1)))[0])
        return True

    keys = sorted(paths)
    for i in range(0, len(keys), batch):
        # One file that hangs LibreOffice costs only itself.
        if not convert(keys[i:i + batch]):
            for key in keys[i:i + batch]:
                convert([key])
    return {k for k in exported
            if os.path.exists(os.path.join(pdfdir, k + '.pdf'))
            and os.path.getsize(os.path.join(pdfdir, k + '.pdf')) > 0}


def pdf_key(*parts):
    return '--'.join(re.sub(r'[^A-Za-z0-9_.-]', '_', p) for p in parts)


def source_stem(doc):
    return os.path.splitext(os.path.basename(doc['source']))[0]


def shown_words(fidelity, pdfdir, images, results):
    """Converts each document's best output and the originals, and notes in
    `results` whether it opened and the share of the original's words its
    PDF shows (None where the original's PDF shows no words)."""
    originals = {source_stem(d): os.path.join(REPO, d['source'])
                 for documents in images.values() for d in documents}
    inputs = {pdf_key('original', stem): path for stem, path in originals.items()}
    for (kind, tool), per_doc in results.items():
        for stem, r in per_doc.items():
            if r['output']:
                inputs[pdf_key(kind, tool, stem)] = r['output']
    opened = convert_to_pdf(inputs, pdfdir)
    reference = {}
    for stem in originals:
        key = pdf_key('original', stem)
        reference[stem] = fidelity.words(os.path.join(pdfdir, key + '.pdf')) if key in opened else None
    for (kind, tool), per_doc in results.items():
        for stem, r in per_doc.items():
            key = pdf_key(kind, tool, stem)
            r['opened'] = key in opened
            wanted = reference[stem]
            if not wanted:
                r['words'] = None
            elif not r['opened']:
                r['words'] = 0.0
            else:
                got = fidelity.words(os.path.join(pdfdir, key + '.pdf')) or collections.Counter()
                r['words'] = sum((got & wanted).values()) / sum(wanted.values())


# The table --------------------------------------------------------------------

def score_tool(documents, outputs):
    """Per document (by its source's stem): found, rebuilt whole and the
    output that LibreOffice gets to open."""
    matched = match_outputs(outputs, documents)
    per_doc = {}
    for doc in documents:
        candidates = matched.get(doc['source'], [])
        chosen = best_output(doc, candidates) if candidates else None
        left = members_left(doc)
        per_doc[source_stem(doc)] = {
            'found': chosen is not None,
            'whole': chosen is not None and bool(left) and left <= chosen[1],
            'output': chosen[0] if chosen and left else None,
            'opened': False, 'words': None}
    return per_doc


def state_label(doc):
    return doc['state'] + (', fragmented' if doc['fragmented'] else '')


def summary_row(label, tool, pairs, with_soffice):
    """A table row over (document, result) pairs."""
    left = [(d, r) for d, r in pairs if members_left(d)]
    words = [r['words'] for _, r in left if r['words'] is not None]
    return [label, tool, len(pairs), len(left), sum(d['intact'] for d, _ in pairs),
            sum(r['found'] for _, r in pairs), sum(r['whole'] for _, r in pairs),
            sum(r['opened'] for _, r in pairs) if with_soffice else '-',
            '%.1f%% of %d' % (100 * sum(words) / len(words), len(words)) if with_soffice and words else '-']


def print_table(header, rows):
    header += ['documents', 'any member left', 'all bytes in image', 'found', 'rebuilt whole',
               'LibreOffice opens', 'words shown']
    widths = [max(len(str(r[i])) for r in [header] + rows) for i in range(len(header))]
    for row in [header] + rows:
        print('  '.join(str(c).ljust(w) if i < 2 else str(c).rjust(w)
                        for i, (c, w) in enumerate(zip(row, widths))))


def score_carvers(out, tools, with_soffice, tools_dir):
    """Runs each carver on each image and prints a row per image and tool,
    then per state of the documents over all images."""
    images, results, written = {}, {}, {}
    for kind in IMAGE_KINDS:
        with open(os.path.join(out, kind + '.json')) as f:
            images[kind] = json.load(f)['documents']
        for tool, carve in tools:
            outputs = carve(kind)
            written[kind, tool] = len(outputs)
            results[kind, tool] = score_tool(images[kind], outputs)
    if with_soffice:
        sys.path.insert(0, tools_dir)
        import fidelity
        pdfdir = os.path.join(out, 'pdf')
        shutil.rmtree(pdfdir, ignore_errors=True)
        shown_words(fidelity, pdfdir, images, results)

    def pairs(tool, kinds, state=None):
        return [(d, results[k, tool][source_stem(d)]) for k in kinds for d in images[k]
                if state in (None, state_label(d))]

    names = [tool for tool, _ in tools]
    rows = [summary_row(kind, tool, pairs(tool, [kind]), with_soffice)
            for kind in IMAGE_KINDS for tool in names]
    rows += [summary_row('all', tool, pairs(tool, IMAGE_KINDS), with_soffice) for tool in names]
    for row in rows:
        kinds = IMAGE_KINDS if row[0] == 'all' else [row[0]]
        row.insert(2, sum(written[k, row[1]] for k in kinds))
    print_table(['image', 'tool', 'files written'], rows)
    print()
    states = sorted({state_label(d) for documents in images.values() for d in documents})
    print_table(['state (all images)', 'tool'],
                [summary_row(state, tool, pairs(tool, IMAGE_KINDS, state), with_soffice)
                 for state in states for tool in names])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--out', default='/tmp/disk-images')
    parser.add_argument('--size-mb', type=int, default=64)
    parser.add_argument('--seed', type=int, default=1)
    parser.add_argument('--photorec', action='store_true')
    parser.add_argument('--tessary', metavar='CLI', help='path of tessary-cli, to score its carve')
    parser.add_argument('--soffice', action='store_true')
    parser.add_argument('--tools-dir', default=os.path.join(os.path.dirname(REPO), 'shared', 'tools'),
                        help='where fidelity.py lies')
    args = parser.parse_args()
    if os.path.realpath(args.out).startswith(REPO + os.sep):
        sys.exit('--out must lie outside the repository')
    if args.soffice and not os.path.exists(os.path.join(args.tools_dir, 'fidelity.py')):
        sys.exit('--soffice needs fidelity.py in --tools-dir (%s)' % args.tools_dir)
    os.makedirs(args.out, exist_ok=True)
    size = args.size_mb * 1024 * 1024
    docs = corpus_documents()
    with tempfile.TemporaryDirectory(prefix='disk-images-') as scratch:
        build_fat32(args.out, docs, size, random.Random(args.seed * 3 + 0), scratch)
        build_ext4(args.out, docs, size, random.Random(args.seed * 3 + 1), scratch)
        build_raw(args.out, docs, size, random.Random(args.seed * 3 + 2))
    for kind in IMAGE_KINDS:
        with open(os.path.join(args.out, kind + '.json')) as f:
            states = [state_label(d) for d in json.load(f)['documents']]
        print(kind + ':', '; '.join('%d %s' % (states.count(s), s) for s in sorted(set(states))))
    tools = []
    if args.photorec:
        tools.append(('photorec', lambda kind: run_photorec(args.out, kind)))
    if args.tessary:
        cli = os.path.abspath(args.tessary)
        tools.append(('tessary', lambda kind: run_tessary(cli, args.out, kind)))
    if tools:
        print()
        score_carvers(args.out, tools, args.soffice, os.path.abspath(args.tools_dir))


if __name__ == '__main__':
    main()
