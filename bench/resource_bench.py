#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Peak memory and wall time of `tessary-cli repair` on hostile drawings
(bench/make_hostile.py writes them, deterministically, into a folder under
/tmp), as ratios to the input's size, and on drawings of growing member
counts, as ratios to the smallest count's run in the same session.

    resource_bench.py TESSARY_CLI [--work /tmp/tessary-resource-bench] [--members 10000,40000,160000]
"""
import argparse
import os
import shutil
import subprocess
import sys
import time

MAKE_HOSTILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'make_hostile.py')


def make(work, shape, *extra):
    """Writes one hostile shape in a process of its own: a child's peak
    resident size starts from its parent's at the fork, so this process
    stays small."""
    subprocess.run([sys.executable, MAKE_HOSTILE, work, '--only', shape] + list(extra), check=True,
                   stdout=subprocess.DEVNULL)


def run(cli, path, dest):
    """Wall time (s), peak resident memory (KiB) and exit status of one
    repair (of nothing when `path` is None)."""
    shutil.rmtree(dest, ignore_errors=True)
    start = time.perf_counter()
    child = subprocess.Popen([cli] + (['repair', path, '--dest', dest, '--no-media'] if path else []),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    shutil.rmtree(dest, ignore_errors=True)
    return elapsed, usage.ru_maxrss, os.waitstatus_to_exitcode(status)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('cli')
    parser.add_argument('--work', default='/tmp/tessary-resource-bench')
    parser.add_argument('--members', default='10000,40000,160000')
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    dest = os.path.join(args.work, 'out')
    floor = run('/bin/true', None, dest)[1]
    print('peak of a child that does nothing (inherited from this process): %.1f MiB' % (floor / 1024))

    rows = []
    for shape in ('tiny_blocks', 'random_claim', 'big_content'):
        path = os.path.join(args.work, shape + '.odg')
        if not os.path.exists(path):
            make(args.work, shape)
        rows.append((shape, os.path.getsize(path)) + run(args.cli, path, dest))
    print('\n%-18s %10s %9s %10s %9s %6s' % ('hostile shape', 'input MiB', 'time s', 'peak MiB', 'peak/in', 'exit'))
    for name, size, elapsed, peak, code in rows:
        print('%-18s %10.1f %9.2f %10.1f %9.2f %6d' % (name, size / 2**20, elapsed, peak / 1024, peak * 1024 / size, code))

    counts = [int(c) for c in args.members.split(',') if c]
    runs = []
    for count in counts:
        path = os.path.join(args.work, 'members_%d.odg' % count)
        if not os.path.exists(path):
            make(args.work, 'members', '--members', str(count))
        runs.append((count, os.path.getsize(path)) + run(args.cli, path, dest))
    base = runs[0]
    print('\n%-10s %10s %9s %10s %12s %12s %12s' % ('members', 'input MiB', 'time s', 'peak MiB', 'members x',
                                                     'time x', 'peak x'))
    for count, size, elapsed, peak, code in runs:
        print('%-10d %10.1f %9.2f %10.1f %12.2f %12.2f %12.2f' % (count, size / 2**20, elapsed, peak / 1024,
                                                                  count / base[0], elapsed / base[2], peak / base[3]))


if __name__ == '__main__':
    main()
