#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Word shares of documents whose styles.xml is damaged and content.xml is not,
repaired by a baseline tessary-cli and by the one under test in the same run:
the share of the original's words that the repaired file's PDF shows (as
LibreOffice renders it), per file, with the package fixes the repair reports.

Files come from corpus folders in the corpus layout (damaged/NAME__KIND.* with
a .json ground truth, originals/): those whose ground truth names styles.xml
damaged and content.xml intact, or every file when the ground truth lists no
members (as bench/a2_styles_damage.py writes them).

    styles_damage_words.py BASELINE_CLI CLI WORK CORPUS_DIR... [--kinds trunc_50,zero_4k,...]
"""
import argparse
import collections
import json
import os
import shutil
import subprocess

DRAWINGS = ('.odg', '.otg')


def words(pdf):
    if not os.path.exists(pdf):
        return collections.Counter()
    text = subprocess.run(['pdftotext', '-q', pdf, '-'], capture_output=True, text=True).stdout
    return collections.Counter(text.split())


def styles_damaged(truth):
    members = {m['name']: m for m in truth.get('members', [])}
    if not members:
        return True
    styles, content = members.get('styles.xml'), members.get('content.xml')
    return bool(styles and content and not styles['intact'] and content['intact'])


def damaged_files(corpus, kinds):
    folder = os.path.join(corpus, 'damaged')
    for name in sorted(os.listdir(folder)):
        if not name.endswith('.json'):
            continue
        truth = json.load(open(os.path.join(folder, name)))
        if kinds and truth['kind'] not in kinds or not styles_damaged(truth):
            continue
        source = os.path.join(corpus, 'originals', truth['source'])
        damaged = os.path.join(folder, name[:-5] + os.path.splitext(source)[1])
        if os.path.exists(damaged):
            yield name[:-5], damaged, source


def repair(cli, damaged, into):
    os.makedirs(into)
    run = subprocess.run([cli, 'repair', '--no-media', '--json', damaged, '--dest', into], capture_output=True, text=True)
    fixes = []
    try:
        report = json.loads(run.stdout)
        files = report if isinstance(report, list) else report['files']
        fixes = files[0].get('package_fixes', [])
    except (ValueError, KeyError, IndexError):
        pass
    made = [os.path.join(into, f) for f in os.listdir(into) if f.startswith('ODGFIX_')]
    return (made[0] if made else None), fixes


def convert(files, pdfdir):
    """{key: path} to pdfdir/key.pdf, drawings with the drawing export."""
    staged = os.path.join(pdfdir, 'in')
    os.makedirs(staged)
    inputs = {}
    for key, path in files.items():
        inputs[key] = os.path.join(staged, key + os.path.splitext(path)[1])
        shutil.copyfile(path, inputs[key])
    profile = 'file://' + os.path.join(pdfdir, 'lo-profile')
    drawings = sorted(p for p in inputs.values() if p.endswith(DRAWINGS))
    others = sorted(p for p in inputs.values() if not p.endswith(DRAWINGS))
    for group, export in ((drawings, 'pdf:draw_pdf_Export'), (others, 'pdf')):
        if group:
            subprocess.run(['soffice', '-env:UserInstallation=' + profile, '--headless', '--convert-to', export,
                            '--outdir', pdfdir] + group, capture_output=True)


def share(reference, got):
    total = sum(reference.values())
    return None if total == 0 else sum((reference & got).values()) / total


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('baseline')
    parser.add_argument('cli')
    parser.add_argument('work')
    parser.add_argument('corpora', nargs='+')
    parser.add_argument('--kinds', default='')
    args = parser.parse_args()
    kinds = set(filter(None, args.kinds.split(',')))
    shutil.rmtree(args.work, ignore_errors=True)
    rows, files = [], {}
    for corpus in args.corpora:
        for stem, damaged, source in damaged_files(corpus, kinds):
            before, _ = repair(args.baseline, damaged, os.path.join(args.work, 'baseline', stem))
            after, fixes = repair(args.cli, damaged, os.path.join(args.work, 'cli', stem))
            original = 'original__' + os.path.splitext(os.path.basename(source))[0]
            rows.append((stem, original, fixes))
            files[original] = source
            for key, made in (('baseline__' + stem, before), ('cli__' + stem, after)):
                if made:
                    files[key] = made
    pdfdir = os.path.join(args.work, 'pdf')
    convert(files, pdfdir)
    words_of = lambda key: words(os.path.join(pdfdir, key + '.pdf'))
    fmt = lambda s: '  n/a' if s is None else '%4.0f%%' % (100 * s)
    print('%-44s %8s %6s  %s' % ('file', 'baseline', 'now', 'fixes'))
    for stem, original, fixes in rows:
        reference = words_of(original)
        before, after = (share(reference, words_of(key + stem)) for key in ('baseline__', 'cli__'))
        print('%-44s %8s %6s  %s' % (stem, fmt(before), fmt(after), '; '.join(fixes)[:120]))


if __name__ == '__main__':
    main()
