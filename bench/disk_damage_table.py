#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The disk damage table: for each class of disk_damage.py, the members whose
bytes can still be had and how many of them Tessary gives back byte-exact,
its results that LibreOffice opens, the share of the original's words their
PDFs show next to the ceiling word_ceiling.py gives, and the same words share
for zip -FF, bsdtar, 7-Zip and LibreOffice's own repair, all from one run and
scored by the corpus's own scripts (shared/tools/peers.py, fidelity.py).

    disk_damage_table.py [--cli PATH] [--corpus DIR] [--work DIR] [--only SUBSTRING]
                         [--classes a,b] [--tools-dir DIR] [--table FILE]

Without --corpus the variants are written first, as disk_damage.py writes
them, into WORK/corpus. Per-variant results go to WORK/results.jsonl.
"""
import argparse
import collections
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

from corpus_table import fresh, gather, measure
from field_damage import default_cli
from kinds_table import ODF_EXTENSIONS
import disk_damage
import word_ceiling

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
PEERS = ('zipff', 'bsdtar', '7z', 'lo_repair')
MEMBER_TOOLS = ('tessary', 'zipff', 'bsdtar', '7z')
# LibreOffice's type detection gives up on a broken package, so the filter is named.
LO_FILTERS = {'.odg': 'draw8', '.otg': 'draw8_template', '.odt': 'writer8', '.ott': 'writer8_template',
              '.ods': 'calc8', '.ots': 'calc8_template', '.odp': 'impress8', '.otp': 'impress8_template'}
STALL_SECONDS = 180


# ------------------------------------------------- LibreOffice's repair ----
def lo_worker(jobs_path, results_path, tools_dir):
    """Runs under Debian's python3 with python3-uno: loads each file with
    RepairPackage and stores what LibreOffice made of it."""
    sys.path.insert(0, tools_dir)
    import lo_uno
    jobs = [json.loads(line) for line in open(jobs_path)]
    done = {json.loads(line)['id'] for line in open(results_path)} if os.path.exists(results_path) else set()
    with lo_uno.Office(new_session=False) as lo, open(results_path, 'a') as out:
        for job in jobs:
            if job['id'] in done:
                continue
            result = {'id': job['id']}
            try:
                document = lo.load(job['in'], Hidden=True, RepairPackage=True, FilterName=job['filter'])
                if document is None:
                    result['error'] = 'not loaded'
                else:
                    document.storeToURL(lo_uno.file_url(job['out']),
                                        lo_uno.props(FilterName=job['filter'], Overwrite=True))
                    document.close(True)
            except Exception as e:
                result['error'] = '%s: %s' % (type(e).__name__, str(getattr(e, 'Message', e))[:200])
            out.write(json.dumps(result) + '\n')
            out.flush()


def results_so_far(path):
    return [json.loads(line) for line in open(path)] if os.path.exists(path) else []


def run_lo_repair(items, work, tools_dir):
    """{id: stored file} for every item LibreOffice's repair made something of.
    A worker that dies or stalls is ended (its own process group) and started
    again after the file it was on, which counts as failed."""
    jobs = [{'id': iid, 'in': path, 'filter': LO_FILTERS[os.path.splitext(path)[1]],
             'out': os.path.join(work, iid, 'lo_repair', 'lo_repaired' + os.path.splitext(path)[1])}
            for iid, _, path, _ in items]
    for job in jobs:
        os.makedirs(os.path.dirname(job['out']), exist_ok=True)
    if subprocess.run(['/usr/bin/python3', '-c', 'import uno'], capture_output=True).returncode:
        sys.exit('LibreOffice\'s repair is driven over python3-uno, which is not installed')
    jobs_path, results_path = os.path.join(work, 'lo_jobs.jsonl'), os.path.join(work, 'lo_results.jsonl')
    with open(jobs_path, 'w') as f:
        f.writelines(json.dumps(j) + '\n' for j in jobs)
    while len(results_so_far(results_path)) < len(jobs):
        watch_worker(jobs_path, results_path, tools_dir)
        done = {r['id'] for r in results_so_far(results_path)}
        stuck = next((j for j in jobs if j['id'] not in done), None)
        if stuck:
            with open(results_path, 'a') as f:
                f.write(json.dumps({'id': stuck['id'], 'error': 'worker died or stalled'}) + '\n')
    failed = {r['id'] for r in results_so_far(results_path) if 'error' in r}
    return {j['id']: j['out'] for j in jobs if j['id'] not in failed and os.path.exists(j['out'])}


def watch_worker(jobs_path, results_path, tools_dir):
    worker = subprocess.Popen(['/usr/bin/python3', os.path.abspath(__file__), '--lo-worker', jobs_path,
                               results_path, tools_dir], start_new_session=True,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seen, since = -1, time.time()
    while worker.poll() is None:
        time.sleep(1)
        count = len(results_so_far(results_path))
        if count != seen:
            seen, since = count, time.time()
        elif time.time() - since > STALL_SECONDS:
            os.killpg(worker.pid, signal.SIGKILL)
            worker.wait()


# ------------------------------------------------------------- measuring ----
def rezip_named_files(peers):
    """peers.rezip_odf, leaving out what a peer extracted under a name that is
    not UTF-8 (read from damaged bytes): no package can hold it under that name."""
    rezip = peers.rezip_odf

    def run(src_dir, out_path):
        for name, path in peers.tree_files(src_dir).items():
            try:
                name.encode('utf-8')
            except UnicodeEncodeError:
                os.remove(path)
        return rezip(src_dir, out_path)
    return run


def scoring_truth(truth):
    """The ground truth as peers.score reads it, with the members whose bytes
    can still be had counted as the ones to give back."""
    truth = dict(truth, members=[dict(m) for m in truth['members']])
    for m in truth['members']:
        m['intact'] = m.get('recoverable', True)
    return truth


def converter(peers, items, extra, pdf_of, work):
    """The conversion for measure(): adds LibreOffice's repaired files, gives
    every candidate its document's extension and converts each distinct file
    once; pdf_of gets the PDF of every key."""
    ext_of = {iid: os.path.splitext(path)[1] for iid, _, path, _ in items}
    staged_dir = os.path.join(work, 'staged')
    os.makedirs(staged_dir, exist_ok=True)

    def run(cands, pdfdir):
        cands = dict(cands, **extra)
        first_of, by_digest, unique = {}, {}, {}
        for key, path in sorted(cands.items()):
            ext = ext_of[key.rsplit('--', 1)[0]]
            digest = hashlib.sha256(open(path, 'rb').read()).hexdigest() + ext
            first_of[key] = by_digest.setdefault(digest, key)
            if first_of[key] == key:
                unique[key] = os.path.join(staged_dir, key + ext)
                shutil.copyfile(path, unique[key])
        done = convert_to_pdf(peers, unique, pdfdir)
        for key in cands:
            pdf_of[key] = os.path.join(pdfdir, first_of[key] + '.pdf')
        return {key: done[first_of[key]] for key in cands}
    return run


def convert_to_pdf(peers, staged, pdfdir, batch=20):
    """{key: file} to pdfdir/key.pdf in a few soffice processes, as
    kinds_table.convert does, but reading soffice's messages as bytes (a
    damaged file may put any bytes there) and trying one at a time the files
    of a batch that hangs; {key: {'opens', and the PDF's signature}}."""
    profile = 'file://' + os.path.join(pdfdir, 'lo-profile')
    filters = {}

    def run(keys, timeout):
        soffice = subprocess.Popen([peers.SOFFICE, '-env:UserInstallation=' + profile, '--headless', '--convert-to',
                                    'pdf', '--outdir', pdfdir] + [staged[k] for k in keys],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            out = soffice.communicate(timeout=timeout)[0].decode('utf-8', 'replace')
        except subprocess.TimeoutExpired:
            os.killpg(soffice.pid, signal.SIGKILL)
            soffice.communicate()
            return False
        for m in re.finditer(r'convert (.*) -> (.*) using filter : (\S+)', out):
            filters[os.path.splitext(os.path.basename(m.group(1)))[0]] = m.group(3)
        return True

    keys = sorted(staged)
    for i in range(0, len(keys), batch):
        if not run(keys[i:i + batch], 120 * batch):
            for key in keys[i:i + batch]:
                if key not in filters:
                    run([key], 120)
    results = {}
    for key in keys:
        pdf = os.path.join(pdfdir, key + '.pdf')
        opens = os.path.exists(pdf) and os.path.getsize(pdf) > 0 and filters.get(key, '').endswith('_pdf_Export')
        results[key] = dict(peers.pdf_sig(pdf) if opens else {'pages': None}, opens=opens)
    return results


def word_share(fidelity, pdf, reference, opens):
    if not opens:
        return 0.0
    shown = fidelity.words(pdf) or collections.Counter()
    return sum((shown & reference).values()) / sum(reference.values())


def add_words(results, items, corpus, pdf_of, fidelity, opens_of):
    """Each result's share of the original's PDF words, and the ceiling of its
    content.xml's words, where both have words to score."""
    truths = {iid: truth for iid, _, _, truth in items}
    references = {}
    for iid, r in results.items():
        source = r['source']
        if source not in references:
            references[source] = fidelity.words(pdf_of['%s__original--plain' % os.path.splitext(source)[0]])
        reference = references[source]
        found = word_ceiling.ceiling(corpus, truths[iid]) if r['kind'] != 'original' else (1.0, 'original')
        r['ceiling'] = found[0] if found and reference else None
        bound = word_ceiling.ceiling(corpus, truths[iid], exact=False) if r['kind'] != 'original' else (1.0, '')
        r['bound'] = bound[0] if bound and reference else None
        for tool in list(MEMBER_TOOLS) + ['lo_repair']:
            key = '%s--%s' % (iid, tool)
            share = word_share(fidelity, pdf_of.get(key), reference, opens_of.get(key)) if reference else None
            r['tools'].setdefault(tool, {})['words'] = share


# ----------------------------------------------------------------- table ----
def mean(values):
    values = [v for v in values if v is not None]
    return 100 * sum(values) / len(values) if values else None


def percent(value):
    return '%8s' % ('-' if value is None else '%.0f%%' % value)


COLUMNS = ('files', 'recov', 'exact', 'opens', 'wfiles', 'words', 'ceiling', 'share', 'bound', 'zip -FF', 'bsdtar',
           '7-Zip', 'LO rep.')
LEGEND = '''files: variants; recov: members whose bytes can still be had from the damaged file (in place, or
by undoing the damage); exact: of them, Tessary's that come back byte-exact; opens: Tessary's results
that LibreOffice converts to PDF. Word columns are means over the wfiles variants whose original shows
words in its PDF and has words in content.xml: words, the share of the original's PDF words that
Tessary's result shows (0 when it does not open); ceiling, the share of content.xml's and styles.xml's
words the damaged file still holds, every byte of them one a decoder can still know (word_ceiling.py);
share, words as a share of the ceiling; bound, the earlier, looser ceiling: every word before the
damage or in a whole Deflate block after it, whatever that block copies from the lost bytes; then the
words share for zip -FF, bsdtar, 7-Zip and LibreOffice's repair (RepairPackage, stored again).'''


def table_row(klass, rs):
    scored = [r for r in rs if r['ceiling'] is not None]
    tessary = mean(r['tools']['tessary']['words'] for r in scored)
    ceiling = mean(r['ceiling'] for r in scored)
    counts = (len(rs), sum(r['tools']['tessary']['intact'] for r in rs),
              sum(r['tools']['tessary']['recovered_of_intact'] for r in rs),
              sum(bool(r['tools']['tessary']['opens']) for r in rs), len(scored))
    share = 100 * tessary / ceiling if tessary is not None and ceiling else None
    cells = [tessary, ceiling, share, mean(r.get('bound') for r in scored)] + \
        [mean(r['tools'][p]['words'] for r in scored) for p in PEERS]
    return '%-20s' % klass + ''.join('%8d' % c for c in counts) + ''.join(percent(c) for c in cells)


def member_row(klass, rs):
    cells = ['%d/%d' % (sum(r['tools'][t]['recovered_of_intact'] for r in rs),
                        sum(r['tools'][t]['intact'] for r in rs)) for t in MEMBER_TOOLS]
    return '%-20s' % klass + ''.join('%12s' % c for c in cells)


def table(results, classes):
    head = '%-20s' % 'class' + ''.join('%8s' % c for c in COLUMNS)
    by_class = collections.OrderedDict((k, []) for k in ['original'] + classes)
    for r in results.values():
        by_class[r['kind']].append(r)
    damaged = [r for r in results.values() if r['kind'] != 'original']
    rows = [(k, rs) for k, rs in by_class.items() if rs]
    lines = [head, '-' * len(head)] + [table_row(k, rs) for k, rs in rows]
    lines += ['-' * len(head), table_row('ALL damaged', damaged), '', LEGEND, '',
              'members byte-exact among the recoverable, per tool:',
              '%-20s' % 'class' + ''.join('%12s' % t for t in MEMBER_TOOLS)]
    lines += [member_row(k, rs) for k, rs in rows] + [member_row('ALL damaged', damaged)]
    return '\n'.join(lines)


# ------------------------------------------------------------------ main ----
def make_corpus(corpus, tools_dir, classes):
    sys.path.insert(0, tools_dir)
    from damage import dump_json, layout
    folders = [os.path.join(REPO, '..', 'shared', 'corpus', 'originals'),
               os.path.join(REPO, 'tests', 'corpus', 'kinds', 'originals')]
    for sub in ('originals', 'damaged'):
        os.makedirs(os.path.join(corpus, sub))
    disk_damage.write_corpus(corpus, disk_damage.load_originals(folders, layout), classes, 1, '', dump_json)


def main():
    if len(sys.argv) > 1 and sys.argv[1] == '--lo-worker':
        return lo_worker(*sys.argv[2:5])
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--cli', default=default_cli())
    ap.add_argument('--corpus', help='a folder disk_damage.py wrote')
    ap.add_argument('--work', default='/tmp/tessary-disk-damage-table')
    ap.add_argument('--only', default='')
    ap.add_argument('--classes', default=','.join(disk_damage.CLASSES))
    ap.add_argument('--tools-dir', default=os.path.join(REPO, '..', 'shared', 'tools'))
    ap.add_argument('--table', help='also write the table to this file')
    a = ap.parse_args()
    if not a.cli:
        ap.error('no tessary-cli in build/test or build/release; give --cli')
    work, tools_dir = os.path.abspath(a.work), os.path.abspath(a.tools_dir)
    if os.path.commonpath([work, REPO]) == REPO:
        ap.error('--work must lie outside the repository')
    classes = a.classes.split(',')
    fresh(work)
    corpus = os.path.abspath(a.corpus) if a.corpus else os.path.join(work, 'corpus')
    if not a.corpus:
        make_corpus(corpus, tools_dir, list(disk_damage.CLASSES))
    sys.path.insert(0, tools_dir)
    import fidelity
    import peers
    peers.rezip_odf = rezip_named_files(peers)
    items = [(iid, kind, path, truth) for iid, kind, path, truth in gather(corpus, ODF_EXTENSIONS, a.only)
             if kind in classes or kind == 'original']
    scored = [(iid, kind, path, scoring_truth(truth)) for iid, kind, path, truth in items]
    repaired = run_lo_repair(items, os.path.join(work, 'runs'), tools_dir)
    extra = {'%s--lo_repair' % iid: path for iid, path in repaired.items()}
    pdf_of, opened = {}, {}

    def convert_all(cands, pdfdir):
        opened.update(converter(peers, items, extra, pdf_of, work)(cands, pdfdir))
        return opened
    results = measure(peers, a.cli, scored, os.path.join(work, 'runs'), convert_all)
    add_words(results, items, corpus, pdf_of, fidelity, {k: v['opens'] for k, v in opened.items()})
    with open(os.path.join(work, 'results.jsonl'), 'w') as f:
        f.writelines(json.dumps(dict(r, id=iid), sort_keys=True) + '\n' for iid, r in sorted(results.items()))
    documents = len({r['source'] for r in results.values()})
    text = '%s on the disk damage variants of %d documents (seed %d)\n\n' % (
        cli_version(a.cli), documents, json.load(open(os.path.join(corpus, 'index.json')))['seed'])
    text += table(results, classes)
    print(text)
    if a.table:
        open(a.table, 'w').write(text + '\n')


def cli_version(cli):
    run = subprocess.run([cli, '--version'], capture_output=True, text=True)
    return (run.stdout or run.stderr).strip().split('\n')[0]


if __name__ == '__main__':
    main()
