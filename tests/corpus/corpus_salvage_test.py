#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Salvages every damaged document of the corpus with `tessary-cli salvage` and
checks that each member the ground truth marks intact comes back byte-exact,
that nothing lands outside the target folder, and that nothing crashes or hangs."""
import json
import os
import subprocess
import sys
import tempfile
import zlib
from collections import defaultdict

CLI, CORPUS = sys.argv[1], sys.argv[2]
ODF_EXTENSIONS = ('.odg', '.otg', '.odt', '.ott', '.ods', '.ots', '.odp', '.otp')


def crc_of(path):
    with open(path, 'rb') as f:
        return '%08x' % (zlib.crc32(f.read()) & 0xffffffff)


def salvaged_files(folder):
    found = {}
    for dirpath, _, names in os.walk(folder):
        for name in names:
            full = os.path.join(dirpath, name)
            found[os.path.relpath(full, folder)] = crc_of(full)
    return found


def check(damaged, truth, work):
    target = os.path.join(work, 'into')
    result = subprocess.run([CLI, 'salvage', damaged, '--into', target], capture_output=True, timeout=120)
    # 0 whole, 3 in part, as repair exits.
    if result.returncode not in (0, 3):
        return ['exit status %d: %s' % (result.returncode, result.stderr.decode(errors='replace'))], 0, 0
    strays = [n for n in os.listdir(work) if n != 'into']
    problems = ['wrote outside the target: %s' % strays] if strays else []
    found = salvaged_files(target)
    wanted = defaultdict(set)  # a name may occur twice (concatenated archives)
    for m in truth['members']:
        if m['intact'] and not m['is_dir']:
            wanted[m['name']].add(m['crc32'])
    recovered = sum(1 for name, crcs in wanted.items() if found.get(name) in crcs)
    for name, crcs in wanted.items():
        if found.get(name) not in crcs:
            problems.append('%s: want %s, got %s' % (name, sorted(crcs), found.get(name)))
    return problems, recovered, len(wanted)


def main():
    damaged_dir = os.path.join(CORPUS, 'damaged')
    totals = defaultdict(lambda: [0, 0])
    failures = []
    for name in sorted(os.listdir(damaged_dir)):
        if not name.endswith(ODF_EXTENSIONS):
            continue
        with open(os.path.join(damaged_dir, name[:-4] + '.json')) as f:
            truth = json.load(f)
        with tempfile.TemporaryDirectory() as work:
            problems, got, want = check(os.path.join(damaged_dir, name), truth, work)
        totals[truth['kind']][0] += got
        totals[truth['kind']][1] += want
        failures += ['%s: %s' % (name, p) for p in problems]
    for kind, (got, want) in sorted(totals.items()):
        print('%-22s %4d / %4d intact members byte-exact' % (kind, got, want))
    for failure in failures:
        print('FAIL', failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
