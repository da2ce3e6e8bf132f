#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Benchmarks tessary-cli on a large drawing against ordinary ZIP tools run
in the same session on the same machine, and prints each figure as a ratio
to its baseline (the machine is shared and noisy; absolute times are not).

    run_bench.py TESSARY_CLI [--pages 12] [--width 2048] [--height 1536] [--repeat 3]
                 [--rebuild TESSARY_REBUILD_FOLDER]
"""
import argparse
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def measure(command, repeat, cleanup, must_succeed=True):
    """Median wall time and the largest peak RSS (KiB) over `repeat` runs."""
    times, peaks = [], []
    for _ in range(repeat):
        cleanup()
        start = time.perf_counter()
        result = subprocess.run(['/usr/bin/time', '-f', '%M'] + command, capture_output=True, text=True)
        times.append(time.perf_counter() - start)
        if must_succeed and result.returncode != 0:
            sys.exit('failed: %s\n%s' % (' '.join(command), result.stderr))
        peaks.append(int(result.stderr.strip().splitlines()[-1]))
    return statistics.median(times), max(peaks)


def best(command, repeat, cleanup=lambda: None):
    """Best wall time and the largest peak RSS (KiB) over `repeat` runs."""
    times, peaks = [], []
    for _ in range(repeat):
        cleanup()
        start = time.perf_counter()
        result = subprocess.run(['/usr/bin/time', '-f', '%M'] + command, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True)
        times.append(time.perf_counter() - start)
        if result.returncode != 0:
            sys.exit('failed: %s\n%s' % (' '.join(command), result.stderr))
        peaks.append(int(result.stderr.strip().splitlines()[-1]))
    return min(times), max(peaks)


def scan_bench(cli, work):
    """Salvage of a small drawing hidden in 200 MB of noise vs reading the file
    with cat: the time goes to the search, not to extracting members."""
    drawing = os.path.join(work, 'small.odg')
    subprocess.run([sys.executable, os.path.join(HERE, 'make_large_drawing.py'), drawing, '--pages', '1',
                    '--width', '64', '--height', '48'], check=True)
    noisy = os.path.join(work, 'noise.bin')
    rng = random.Random(15)
    with open(noisy, 'wb') as out:
        out.write(rng.randbytes(100 * 1000 * 1000))
        out.write(open(drawing, 'rb').read())
        out.write(rng.randbytes(100 * 1000 * 1000))
    into = os.path.join(work, 'scan-out')
    cat = best(['sh', '-c', 'cat "$0" >/dev/null', noisy], 5)
    ours = best([cli, 'salvage', noisy, '--into', into], 5, fresh(into))
    print('scan of 200 MB of noise with a %.0f kB drawing inside vs cat FILE >/dev/null (best of 5): time %.2f x'
          % (os.path.getsize(drawing) / 1e3, ours[0] / cat[0]))
    os.unlink(noisy)


def save_bench(rebuild, work):
    """Rebuild of a drawing holding 50 MB (bitmaps and long XML) vs zip -r -8 of the same folder."""
    drawing = os.path.join(work, 'save.odg')
    subprocess.run([sys.executable, os.path.join(HERE, 'make_large_drawing.py'), drawing, '--pages', '12',
                    '--width', '1400', '--height', '1000'], check=True)
    folder = os.path.join(work, 'save-folder')
    subprocess.run(['unzip', '-qq', '-o', drawing, '-d', folder], check=True)
    sizes = [os.path.getsize(os.path.join(d, f)) for d, _, files in os.walk(folder) for f in files]
    largest = max(sizes)
    ours_out, zip_out = os.path.join(work, 'ours.odg'), os.path.join(work, 'zip.odg')
    remove = lambda path: (lambda: os.path.exists(path) and os.unlink(path))
    # Runs alternate, so that a noisy neighbour slows both sides of a pair;
    # the figure is the median of the pairs' ratios.
    zip_command = ['sh', '-c', 'cd "$0" && zip -qr -8 "$1" .', folder, zip_out]
    ratios, single_ratios, peak = [], [], 0
    for _ in range(7):
        zip_run = best(zip_command, 1, remove(zip_out))
        ours = best([rebuild, folder, ours_out], 1, remove(ours_out))
        single = best([rebuild, folder, ours_out, '1'], 1, remove(ours_out))
        ratios.append(ours[0] / zip_run[0])
        single_ratios.append(single[0] / zip_run[0])
        peak = max(peak, ours[1])
    print('save of a %.0f MB drawing (%.0f MB unpacked) on %d cores vs zip -r -8 of its folder'
          ' (median of 7 alternating pairs): time %.2f x (range %.2f-%.2f; one thread: %.2f x)'
          % (os.path.getsize(drawing) / 1e6, sum(sizes) / 1e6, os.cpu_count(), statistics.median(ratios),
             min(ratios), max(ratios), statistics.median(single_ratios)))
    bound = 2 * largest / 1024 + 32 * 1024
    print('peak memory of that save vs 2 x largest member (%.1f MB) + 32 MiB: %.2f x'
          % (largest / 1e6, peak / bound))


def cut_at_central_directory(src, dst):
    data = open(src, 'rb').read()
    end = data.rfind(b'PK\x05\x06')
    directory = struct.unpack('<I', data[end + 16:end + 20])[0]
    open(dst, 'wb').write(data[:directory])


def fresh(folder):
    def clean():
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
    return clean


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('cli')
    ap.add_argument('--pages', type=int, default=12)
    ap.add_argument('--width', type=int, default=2048)
    ap.add_argument('--height', type=int, default=1536)
    ap.add_argument('--repeat', type=int, default=3)
    ap.add_argument('--rebuild', help='tessary-rebuild-folder, for the save benchmark')
    args = ap.parse_args()
    cli = os.path.abspath(args.cli)
    with tempfile.TemporaryDirectory() as work:
        drawing = os.path.join(work, 'large.odg')
        damaged = os.path.join(work, 'large-cut.odg')
        subprocess.run([sys.executable, os.path.join(HERE, 'make_large_drawing.py'), drawing, '--pages', str(args.pages),
                        '--width', str(args.width), '--height', str(args.height)], check=True)
        cut_at_central_directory(drawing, damaged)
        size_mb = os.path.getsize(drawing) / 1e6
        out, base = os.path.join(work, 'out'), os.path.join(work, 'base')
        print('drawing: %.1f MB, %d pages; median of %d runs each' % (size_mb, args.pages, args.repeat))

        ours_salvage = measure([cli, 'salvage', drawing, '--into', out], args.repeat, fresh(out))
        unzip = measure(['unzip', '-qq', '-o', drawing, '-d', base], args.repeat, fresh(base))
        print('salvage (scan + extract) vs unzip extract:     time %.2f x, peak memory %.2f x'
              % (ours_salvage[0] / unzip[0], ours_salvage[1] / unzip[1]))

        ours_repair = measure([cli, 'repair', '--no-media', drawing, '--dest', out], args.repeat, fresh(out))
        rezip = os.path.join(work, 'rezip.odg')

        def peer_repair():
            fresh(base)()
            if os.path.exists(rezip):
                os.unlink(rezip)
        start = time.perf_counter()
        for _ in range(args.repeat):
            peer_repair()
            subprocess.run(['unzip', '-qq', '-o', drawing, '-d', base], check=True)
            subprocess.run(['zip', '-qr', '-8', rezip, '.'], cwd=base, check=True)
        peer = (time.perf_counter() - start) / args.repeat
        print('repair + save vs unzip extract + zip -8 rezip:  time %.2f x' % (ours_repair[0] / peer))

        ours_cut = measure([cli, 'salvage', damaged, '--into', out], args.repeat, fresh(out))
        peer_tool = shutil.which('7zz') or shutil.which('bsdtar')
        if peer_tool:
            command = [peer_tool, 'x', '-y', '-o' + base, damaged] if '7zz' in peer_tool else [peer_tool, '-xf', damaged, '-C', base]
            tool = measure(command, args.repeat, fresh(base), must_succeed=False)  # it reports the damage
            print('salvage of a file cut at its central directory vs %s: time %.2f x, peak memory %.2f x'
                  % (os.path.basename(peer_tool), ours_cut[0] / tool[0], ours_cut[1] / tool[1]))
        print('peak memory of repair + save per MB of drawing: %.3f MB/MB' % (ours_repair[1] / 1024 / size_mb))
        scan_bench(cli, work)
        if args.rebuild:
            save_bench(os.path.abspath(args.rebuild), work)


if __name__ == '__main__':
    main()
