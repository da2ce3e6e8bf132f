#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Speed and memory of `tessary-cli carve` on a large image, as ratios to
reading the same image with cat in the same run (the machine is shared and
noisy; absolute times are not).

Builds WORK/image.img (4 GiB by default): seeded pseudo-random bytes holding
a few hundred copies of the corpus's originals at 4096-aligned offsets, a few
of them split in two at a 4096 boundary with foreign bytes between the
halves. WORK/image.json records the parameters and where each document lies;
a later run with the same parameters keeps the image (--fresh builds it
anew).

Then, after one warm-up read with cat and one warm-up carve (whose report is
scored), runs `cat IMAGE` and `carve IMAGE --dest D --json`, both into
/dev/null, alternating, and prints the best carve time over the best cat
time, the carve's peak resident memory (by /usr/bin/time where installed),
and how many of the laid documents the carve found (a report entry at the
document's offset) and rebuilt whole (every member byte-exact in its output;
folders' entries aside).

With --cold it also runs both again with the image's pages dropped from the
page cache before every run, and prints that ratio too: the warm one weighs
the work of the carve itself, the cold one what carving a disk that is not
in memory costs a user.

    carve_bench.py TESSARY_CLI [--work /tmp/carve-bench] [--size-gb 4] [--documents 300]
                   [--fragmented 6] [--seed 1] [--repeat 3] [--fresh] [--cold]
"""
import argparse
import glob
import json
import multiprocessing
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

from disk_images import ODF_EXTENSIONS, REPO, carved_members, holds_bytes, member_spans, read_bytes

BLOCK = 64 << 20
ALIGN = 4096
# Bumped when the way an image is laid out changes, so that an old image is
# not taken for a new one.
LAYOUT_VERSION = 1


def corpus_documents(shared):
    paths = glob.glob(os.path.join(shared, 'corpus', 'originals', '*'))
    paths += glob.glob(os.path.join(REPO, 'tests', 'corpus', 'kinds', 'originals', '*'))
    return sorted(p for p in paths if p.endswith(ODF_EXTENSIONS))


def round_up(n):
    return (n + ALIGN - 1) // ALIGN * ALIGN


def free_offset(rng, taken, size, length):
    """A 4096-aligned offset where length bytes overlap nothing taken (kept
    a block apart)."""
    while True:
        offset = rng.randrange(0, (size - length) // ALIGN) * ALIGN
        end = offset + round_up(length)
        if all(end + ALIGN <= a or b + ALIGN <= offset for a, b in taken):
            taken.append((offset, end))
            return offset


def lay_out(sources, size, count, fragmented, rng):
    """Per document: its source and its pieces [image offset, length] in
    file order. The first `fragmented` documents large enough to split are
    split at a 4096 boundary."""
    order = [sources[i % len(sources)] for i in range(count)]
    rng.shuffle(order)
    taken, documents = [], []
    for source in order:
        length = os.path.getsize(source)
        if fragmented and length > 2 * ALIGN:
            fragmented -= 1
            split = rng.randrange(1, (length - 1) // ALIGN + 1) * ALIGN
            gap = ALIGN * rng.randint(1, 64)
            start = free_offset(rng, taken, size, length + gap)
            pieces = [[start, split], [start + split + gap, length - split]]
        else:
            pieces = [[free_offset(rng, taken, size, length), length]]
        documents.append({'source': os.path.relpath(source, REPO), 'pieces': pieces})
    return documents


def write_image(path, size, documents, seed):
    """One random block, rotated by a random amount for each block of the
    image, with the documents' pieces laid over it: fast, and no two blocks
    alike."""
    rng = random.Random(seed)
    noise = memoryview(rng.randbytes(BLOCK))
    pieces = []
    for doc in documents:
        data, at = read_bytes(os.path.join(REPO, doc['source'])), 0
        for offset, length in doc['pieces']:
            pieces.append((offset, data[at:at + length]))
            at += length
    with open(path + '.incomplete', 'wb') as f:
        for start in range(0, size, BLOCK):
            turn = rng.randrange(BLOCK)
            end = min(start + BLOCK, size)
            over = [(o, d) for o, d in pieces if o < end and o + len(d) > start]
            if not over and end - start == BLOCK:
                f.write(noise[turn:])
                f.write(noise[:turn])
                continue
            block = bytearray(noise[turn:]) + noise[:turn]
            del block[end - start:]
            for offset, data in over:
                a, b = max(offset, start), min(offset + len(data), end)
                block[a - start:b - start] = data[a - offset:b - offset]
            f.write(block)
    os.replace(path + '.incomplete', path)


def parameters(args, sources):
    return {'layout_version': LAYOUT_VERSION, 'size': int(args.size_gb * (1 << 30)) // ALIGN * ALIGN,
            'documents': args.documents, 'fragmented': args.fragmented, 'seed': args.seed,
            'sources': [[os.path.relpath(s, REPO), os.path.getsize(s)] for s in sources]}


def check_free_space(work, needed):
    free = shutil.disk_usage(work).free
    if free < needed:
        sys.exit('carve_bench: %s has %.1f GiB free, and this run needs %.1f GiB; free some space there, '
                 'or pass --work on another disk or a smaller --size-gb' % (work, free / 2**30, needed / 2**30))


def prepare_image(args, sources):
    """The image and its layout, kept from an earlier run when that one had
    the same parameters."""
    image, stamp = os.path.join(args.work, 'image.img'), os.path.join(args.work, 'image.json')
    wanted = parameters(args, sources)
    output_room = 4 * sum(os.path.getsize(s) for s in sources) * args.documents // len(sources) + (256 << 20)
    if not args.fresh and os.path.exists(stamp) and os.path.exists(image):
        with open(stamp) as f:
            kept = json.load(f)
        if kept['parameters'] == wanted and os.path.getsize(image) == wanted['size']:
            check_free_space(args.work, output_room)
            print('image: %s, kept from an earlier run' % image)
            return image, kept['documents']
    for path in (stamp, image):
        if os.path.exists(path):
            os.remove(path)
    check_free_space(args.work, wanted['size'] + output_room)
    rng = random.Random(args.seed)
    documents = lay_out(sources, wanted['size'], args.documents, args.fragmented, rng)
    start = time.perf_counter()
    # In a process of its own: a child's peak resident size starts from its
    # parent's peak, and the carve's is measured from this one.
    writer = multiprocessing.get_context('spawn').Process(
        target=write_image, args=(image, wanted['size'], documents, rng.getrandbits(64)))
    writer.start()
    writer.join()
    if writer.exitcode != 0:
        sys.exit('could not write %s' % image)
    with open(stamp, 'w') as f:
        json.dump({'parameters': wanted, 'documents': documents}, f, indent=1)
    print('image: %s, built in %.0f s' % (image, time.perf_counter() - start))
    return image, documents


def run(command, output=os.devnull, allowed=(0,)):
    """Wall time (s) and peak resident memory (KiB) of one child whose
    standard output goes to the file `output`. A child's peak starts from
    its parent's, so /usr/bin/time, a small parent, measures it where it is
    installed; this process otherwise, through wait4."""
    with open(output, 'wb') as out, tempfile.TemporaryFile() as errors, \
            tempfile.NamedTemporaryFile('r') as peak:
        timed = ['/usr/bin/time', '-f', '%M', '-o', peak.name] if os.path.exists('/usr/bin/time') else []
        start = time.perf_counter()
        child = subprocess.Popen(timed + command, stdout=out, stderr=errors)
        _, status, usage = os.wait4(child.pid, 0)
        elapsed = time.perf_counter() - start
        child.returncode = os.waitstatus_to_exitcode(status)
        if child.returncode not in allowed:
            errors.seek(0)
            sys.exit('failed (exit status %d): %s\n%s' % (child.returncode, ' '.join(command),
                                                          errors.read().decode(errors='replace')))
        return elapsed, int(peak.read().split()[-1]) if timed else usage.ru_maxrss


def drop_cached(path):
    """Evicts the file's pages from the page cache: clean pages go without
    root, as an image only read since it was written has."""
    fd = os.open(path, os.O_RDONLY)
    try:
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(fd)


def score(report, documents):
    """(found, rebuilt whole, fragmented found, entries at no laid offset)."""
    by_offset = {}
    for entry in report:
        by_offset.setdefault(entry.get('offset'), []).append(entry)
    found = whole = fragmented = 0
    for doc in documents:
        entries = by_offset.pop(doc['pieces'][0][0], [])
        if not entries:
            continue
        found += 1
        fragmented += len(doc['pieces']) > 1
        wanted = {(m['name'], m['crc32']) for m in member_spans(os.path.join(REPO, doc['source']))
                  if holds_bytes(m)}
        outputs = [e['output'] for e in entries if e.get('output') and os.path.exists(e['output'])]
        whole += any(wanted <= carved_members(path)[1] for path in outputs)
    return found, whole, fragmented, sum(len(e) for e in by_offset.values())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('cli')
    parser.add_argument('--work', default='/tmp/carve-bench')
    parser.add_argument('--size-gb', type=float, default=4, help='GiB of image')
    parser.add_argument('--documents', type=int, default=300)
    parser.add_argument('--fragmented', type=int, default=6)
    parser.add_argument('--seed', type=int, default=1)
    parser.add_argument('--repeat', type=int, default=3)
    parser.add_argument('--fresh', action='store_true', help='build the image anew')
    parser.add_argument('--cold', action='store_true',
                        help="also time both with the image's pages dropped from the page cache before each run")
    parser.add_argument('--shared', default=os.path.join(os.path.dirname(REPO), 'shared'),
                        help='the shared folder whose corpus/originals are laid in the image')
    args = parser.parse_args()
    work = os.path.realpath(args.work)
    if work == REPO or work.startswith(REPO + os.sep):
        sys.exit('--work must lie outside the repository')
    cli = os.path.abspath(args.cli)
    sources = corpus_documents(args.shared)
    if not sources:
        sys.exit('no documents found in %s/corpus/originals or tests/corpus/kinds/originals' % args.shared)
    os.makedirs(work, exist_ok=True)
    args.work = work
    image, documents = prepare_image(args, sources)
    size = os.path.getsize(image)
    print('%.1f GiB, %d documents laid (%d fragmented) from %d originals'
          % (size / 2**30, len(documents), sum(len(d['pieces']) > 1 for d in documents), len(sources)))

    dest, report_path = os.path.join(work, 'out'), os.path.join(work, 'report.json')
    carve = [cli, 'carve', image, '--dest', dest, '--json']

    def fresh_dest():
        shutil.rmtree(dest, ignore_errors=True)
        os.makedirs(dest)

    run(['cat', image])
    fresh_dest()
    run(carve, output=report_path, allowed=(0, 1, 3))
    with open(report_path) as f:
        found, whole, fragmented, stray = score(json.load(f), documents)

    cats, carves = [], []
    for _ in range(args.repeat):
        cats.append(run(['cat', image]))
        fresh_dest()
        carves.append(run(carve, allowed=(0, 1, 3)))
    cold_cats, cold_carves = [], []
    if args.cold:
        for _ in range(args.repeat):
            drop_cached(image)
            cold_cats.append(run(['cat', image]))
            fresh_dest()
            drop_cached(image)
            cold_carves.append(run(carve, allowed=(0, 1, 3)))
    floor = run(['true'])[1]
    cat_time, carve_time = min(t for t, _ in cats), min(t for t, _ in carves)
    peak = max(p for _, p in carves + cold_carves)
    print('carve vs cat IMAGE >/dev/null (best of %d each, alternating, after a warm-up read): time %.2f x'
          ' (%.2f s against %.2f s)' % (args.repeat, carve_time / cat_time, carve_time, cat_time))
    if args.cold:
        cold_cat_time, cold_carve_time = min(t for t, _ in cold_cats), min(t for t, _ in cold_carves)
        print('carve vs cat IMAGE >/dev/null, cold cache (pages dropped before each run, best of %d each,'
              ' alternating): time %.2f x (%.2f s against %.2f s)'
              % (args.repeat, cold_carve_time / cold_cat_time, cold_carve_time, cold_cat_time))
        if cold_cat_time < 1.2 * cat_time:
            print('warning: a cold cat (%.2f s) is hardly slower than a warm one (%.2f s); the pages may not'
                  ' have been dropped, or the disk is as fast as memory' % (cold_cat_time, cat_time))
    print('carve peak memory: %.1f MiB, %.4f x the image size (a child that does nothing: %.1f MiB)'
          % (peak / 1024, peak * 1024 / size, floor / 1024))
    laid_fragmented = sum(len(d['pieces']) > 1 for d in documents)
    print('documents found: %d of %d laid (%.2f), rebuilt whole: %d (%.2f); fragmented found: %d of %d; '
          'report entries at no laid offset: %d'
          % (found, len(documents), found / len(documents), whole, whole / len(documents),
             fragmented, laid_fragmented, stray))


if __name__ == '__main__':
    main()
