#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The corpus table for text documents, spreadsheets and presentations: per
damage kind, members recovered byte-exact among the intact ones and results
that open in LibreOffice, then the content fidelity (share of the original's
words and images that the result's PDF shows) per document kind and damage
kind, for Tessary next to `zip -FF`, bsdtar and 7-Zip, all from one run.
Scoring is the corpus's own (shared/tools/peers.py and fidelity.py); only the
conversion differs from corpus_table.py: each file keeps its extension, and
any of LibreOffice's PDF exports counts.

    kinds_table.py TESSARY_CLI CORPUS_DIR TOOLS_DIR [--work DIR]
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys

from corpus_table import TOOLS, fresh, gather, measure

ODF_EXTENSIONS = ('.odg', '.otg', '.odt', '.ott', '.ods', '.ots', '.odp', '.otp')


def convert(peers, cands, pdfdir, batch=40):
    """{key: path} to pdfdir/key.pdf in a few soffice processes; {key: result}."""
    staged = os.path.join(pdfdir, 'in')
    os.makedirs(staged, exist_ok=True)
    inputs = {}
    for key, path in sorted(cands.items()):
        inputs[key] = os.path.join(staged, key + os.path.splitext(path)[1])
        shutil.copyfile(path, inputs[key])
    profile = 'file://' + os.path.join(pdfdir, 'lo-profile')
    filters = {}
    keys = sorted(inputs)
    for i in range(0, len(keys), batch):
        args = [peers.SOFFICE, '-env:UserInstallation=' + profile, '--headless', '--convert-to', 'pdf',
                '--outdir', pdfdir] + [inputs[k] for k in keys[i:i + batch]]
        out = subprocess.run(args, capture_output=True, text=True, timeout=120 * batch).stdout
        for m in re.finditer(r'convert (.*) -> (.*) using filter : (\S+)', out):
            filters[os.path.splitext(os.path.basename(m.group(1)))[0]] = m.group(3)
    results = {}
    for key in keys:
        pdf = os.path.join(pdfdir, key + '.pdf')
        opens = os.path.exists(pdf) and os.path.getsize(pdf) > 0 and filters.get(key, '').endswith('_pdf_Export')
        results[key] = {'opens': opens}
        results[key].update(peers.pdf_sig(pdf) if opens else {'pages': None})
    return results


def fidelity_by_document_kind(tools_dir, corpus, pdfdir, work):
    """fidelity.py over the damaged files of one document kind at a time."""
    index = json.load(open(os.path.join(corpus, 'index.json')))
    kind_of = {o['file']: o['kind'] for o in index['originals']}
    for document_kind in sorted(set(kind_of.values())):
        view = os.path.join(work, 'view-' + document_kind, 'damaged')
        os.makedirs(view)
        for d in index['damaged']:
            if kind_of[d['source']] == document_kind:
                json_name = os.path.splitext(d['file'])[0] + '.json'
                os.symlink(os.path.abspath(os.path.join(corpus, 'damaged', json_name)), os.path.join(view, json_name))
        table = subprocess.run([sys.executable, os.path.join(tools_dir, 'fidelity.py'), pdfdir, os.path.dirname(view),
                                '--tools', ','.join(TOOLS)], capture_output=True, text=True).stdout
        print('\nfidelity, %s (w = words, i = images of the original shown):\n%s' % (document_kind, table))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('cli')
    ap.add_argument('corpus')
    ap.add_argument('tools_dir')
    ap.add_argument('--work', default='/tmp/tessary-kinds-table')
    a = ap.parse_args()
    sys.path.insert(0, os.path.abspath(a.tools_dir))
    import peers
    fresh(a.work)
    results = measure(peers, a.cli, gather(a.corpus, ODF_EXTENSIONS), a.work, lambda c, d: convert(peers, c, d))
    print(peers.make_table(results, list(TOOLS)))
    fidelity_by_document_kind(a.tools_dir, a.corpus, os.path.join(a.work, 'pdf'), a.work)


if __name__ == '__main__':
    main()
