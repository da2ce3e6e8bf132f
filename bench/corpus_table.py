#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The corpus table: for each damage kind, members recovered byte-exact among
the intact ones and rebuilt drawings that open in LibreOffice, for Tessary
next to `zip -FF`, bsdtar and 7-Zip, all measured in the same run with the
corpus's own scoring script (shared/tools/peers.py); then, from the same
run's PDFs, the share of the original's words and images each tool's result
shows (shared/tools/fidelity.py), per kind and overall.

    corpus_table.py TESSARY_CLI CORPUS_DIR PEERS_DIR [--work DIR] [--only SUBSTRING]
"""
import argparse
import json
import os
import shutil
import subprocess
import sys

TOOLS = ('tessary', 'zipff', 'bsdtar', '7z')


def gather(corpus, extensions, only=''):
    """(id, damage kind, path, ground truth) for every original and damaged file."""
    items = []
    for folder in ('originals', 'damaged'):
        for fn in sorted(os.listdir(os.path.join(corpus, folder))):
            if fn.endswith(extensions) and only in fn:
                truth = json.load(open(os.path.join(corpus, folder, fn[:-4] + '.json')))
                if folder == 'originals':
                    for m in truth['members']:
                        m['intact'] = True
                    truth.update(kind='original', source=fn)
                items.append((fn[:-4] + ('__original' if folder == 'originals' else ''), truth['kind'],
                              os.path.join(corpus, folder, fn), truth))
    return items


def measure(peers, cli, items, work, convert):
    """Runs every tool on every item, scores members against the ground truth,
    converts each result to PDF with `convert(candidates, pdfdir)` and marks
    which open and which show the original's content; the results by id."""
    cli = os.path.abspath(cli)
    if 'tessary' not in peers.MEMBER_TOOLS:
        peers.MEMBER_TOOLS = tuple(peers.MEMBER_TOOLS) + ('tessary',)

    def tool_tessary(path, tool_work):
        x = os.path.join(tool_work, 'x')
        subprocess.run([cli, 'salvage', path, '--into', x], capture_output=True, timeout=600)
        dest = os.path.join(tool_work, 'dest')
        os.makedirs(dest)
        subprocess.run([cli, 'repair', '--no-media', path, '--dest', dest], capture_output=True, timeout=600)
        return {'candidate': os.path.join(dest, 'ODGFIX_' + os.path.basename(path))}, x

    member_tools = {'tessary': tool_tessary, 'zipff': peers.tool_zipff, 'bsdtar': peers.tool_bsdtar, '7z': peers.tool_7z}
    results, cands = {}, {}
    for iid, kind, path, truth in items:
        results[iid] = {'kind': kind, 'source': truth['source'], 'tools': {}}
        for tool, run in member_tools.items():
            w = os.path.join(work, iid, tool)
            os.makedirs(w, exist_ok=True)
            res, x = run(path, w)
            res.update(peers.score(truth, peers.tree_files(x)))
            cand = res.pop('candidate', None)
            if cand is None:
                rz = os.path.join(w, 'rezip' + path[-4:])
                cand = rz if peers.rezip_odf(x, rz) else None
            if cand and os.path.exists(cand):
                cands['%s--%s' % (iid, tool)] = cand
            results[iid]['tools'][tool] = res
        if kind == 'original':
            cands['%s--plain' % iid] = path
        print('done: %s' % iid, file=sys.stderr)

    conv = convert(cands, os.path.join(work, 'pdf'))
    for iid, r in results.items():
        ref = conv.get('%s__original--plain' % r['source'][:-4])
        for tool, res in r['tools'].items():
            c = conv.get('%s--%s' % (iid, tool), {'opens': False})
            res['opens'] = c['opens']
            same = {k: c.get(k) for k in ('pages', 'text_len', 'text_sha', 'images')}
            res['same_content'] = bool(c['opens'] and ref and same == {k: ref.get(k) for k in same})
    return results


def fresh(work):
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('cli')
    ap.add_argument('corpus')
    ap.add_argument('peers_dir')
    ap.add_argument('--work', default='/tmp/tessary-corpus-table')
    ap.add_argument('--only', default='')
    a = ap.parse_args()
    sys.path.insert(0, os.path.abspath(a.peers_dir))
    import peers
    fresh(a.work)
    results = measure(peers, a.cli, gather(a.corpus, '.odg', a.only), a.work, peers.convert_batch)
    print(peers.make_table(results, list(TOOLS)))
    print()
    print('fidelity: share of the original\'s words (w) and images (i) that the result\'s PDF shows; '
          'a result that does not open scores 0.')
    sys.stdout.flush()
    subprocess.run([sys.executable, os.path.join(os.path.abspath(a.peers_dir), 'fidelity.py'),
                    os.path.join(a.work, 'pdf'), a.corpus, '--tools', ','.join(TOOLS)], check=True)


if __name__ == '__main__':
    main()
