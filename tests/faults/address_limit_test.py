#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Repairs hostile drawings with the address space limited: each must come
back in part (exit status 3) with its rebuilt archive written, where sizing
buffers by a header's claim or keeping every block's code tables would run
out of memory.

    address_limit_test.py TESSARY_CLI
"""
import os
import resource
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'bench'))
import make_hostile  # noqa: E402

LIMIT = 256 << 20
CASES = [
    ('many tiny dynamic blocks, wrong CRC-32', 'tiny_blocks.odg', lambda out, rng: make_hostile.tiny_blocks(out, 50000)),
    ('random bytes claiming 1032 times their size', 'random_claim.odg',
     lambda out, rng: make_hostile.random_claim(out, 1, rng)),
]


def limited():
    resource.setrlimit(resource.RLIMIT_AS, (LIMIT, LIMIT))


def main():
    cli = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory() as temp:
        rng = make_hostile.random.Random(22)
        for label, name, make in CASES:
            make(temp, rng)
            dest = os.path.join(temp, 'out-' + name)
            result = subprocess.run([cli, 'repair', os.path.join(temp, name), '--dest', dest, '--no-media'],
                                    capture_output=True, text=True, preexec_fn=limited, timeout=120)
            written = os.path.exists(os.path.join(dest, 'ODGFIX_' + name))
            ok = result.returncode == 3 and written and 'not enough memory' not in result.stdout + result.stderr
            print('%-50s exit %d, rebuilt %s: %s' % (label, result.returncode, written, 'ok' if ok else 'FAILED'))
            if not ok:
                print(result.stdout[-2000:], result.stderr[-2000:])
                failures += 1
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
