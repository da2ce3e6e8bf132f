#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The real client: repairs every document of the corpus, then has LibreOffice
(headless, one soffice process for the whole batch) convert each ODGFIX file
to PDF. Every rebuilt document must convert without a repair step, a rebuilt
original with the page count of the original itself, and where content.xml
came out cut, the PDF must still show every paragraph before the cut and a
drawing every shape before it."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile
from collections import defaultdict

CLI, CORPUS = sys.argv[1], sys.argv[2]
ODF_EXTENSIONS = ('.odg', '.otg', '.odt', '.ott', '.ods', '.ots', '.odp', '.otp')
DRAWING_EXTENSIONS = ('.odg', '.otg')


def pdf_pages(path):
    info = subprocess.run(['pdfinfo', path], capture_output=True, text=True).stdout
    match = re.search(r'^Pages:\s+(\d+)', info, re.M)
    return int(match.group(1)) if match else 0


def squeeze(text):
    return re.sub(r'\s+', '', text)


def texts_before_cut(original_xml, mended_xml):
    """Paragraph texts of the original that lie wholly inside the part the
    mended content.xml kept."""
    keep = 0
    while keep < min(len(original_xml), len(mended_xml)) and original_xml[keep] == mended_xml[keep]:
        keep += 1
    # A number or date cell shows "###" where its column is too narrow: only
    # text cells say what the page must show.
    kept = re.sub(r'<table:table-cell\b[^>]*office:value-type="(?!string")[^"]*"[^>]*>.*?</table:table-cell>', '',
                  original_xml[:keep], flags=re.S)
    texts = []
    for match in re.finditer(r'<text:p\b[^>]*>(.*?)</text:p>', kept, re.S):
        plain = re.sub(r'<[^>]+>', '', match.group(1))
        plain = plain.replace('&lt;', '<').replace('&gt;', '>').replace('&quot;', '"').replace('&apos;', "'").replace('&amp;', '&')
        if squeeze(plain):
            texts.append(plain)
    return texts


SHAPE = re.compile(r'<draw:(custom-shape|rect|line|path|polygon|polyline|frame|ellipse|circle|connector|measure|'
                   r'caption|control|regular-polygon|g)\b')


def shapes(xml):
    body = xml[xml.find('<office:body'):]
    return len(SHAPE.findall(body))


def shapes_before_cut(original_xml, mended_xml):
    """Shapes of the original that close inside the part the mended
    content.xml has in common with it."""
    keep = 0
    while keep < min(len(original_xml), len(mended_xml)) and original_xml[keep] == mended_xml[keep]:
        keep += 1
    prefix = original_xml[original_xml.find('<office:body'):keep]
    complete = 0
    for tag in re.finditer(r'<(/?)(draw:[\w-]+)[^>]*?(/?)>', prefix):
        closes = tag.group(1) or tag.group(3)
        if closes and SHAPE.match('<' + tag.group(2)):
            complete += 1
    return complete


def convert(files, outdir, profile, to='pdf'):
    subprocess.run(['soffice', '-env:UserInstallation=file://' + profile, '--headless', '--convert-to', to,
                    '--outdir', outdir] + files, capture_output=True, timeout=1800)


def check_shapes(cut, dest, work):
    """The mended content.xml keeps every shape complete before the cut, and
    LibreOffice's own flat XML of the drawing holds them all."""
    flat = os.path.join(work, 'flat')
    os.mkdir(flat)
    convert([os.path.join(dest, 'ODGFIX_' + name) for name, _, _ in cut], flat, os.path.join(work, 'profile'), 'fodg')
    failures = []
    for name, original_xml, mended_xml in cut:
        path = os.path.join(flat, 'ODGFIX_' + name[:-4] + '.fodg')
        loaded = shapes(open(path, encoding='utf-8').read()) if os.path.exists(path) else -1
        kept, before = shapes(mended_xml), shapes_before_cut(original_xml, mended_xml)
        print('%-45s shapes: %4d complete before the cut, %4d kept, %4d loaded' % (name, before, kept, loaded))
        if loaded < before or kept < before:
            failures.append('%s: %d shapes before the cut, %d kept, %d loaded' % (name, before, kept, loaded))
    return failures


LOST_PARTS = {'lost_content': ('content.xml',), 'lost_package': ('content.xml', 'mimetype', 'META-INF/manifest.xml')}


def make_lost_parts(originals, folder):
    """Copies of each original without the parts LOST_PARTS names: the
    rebuilt file must still be of the original's kind."""
    made = []
    for original in originals:
        name = os.path.basename(original)
        for variant, lost in LOST_PARTS.items():
            path = os.path.join(folder, '%s__%s%s' % (name[:-4], variant, name[-4:]))
            with zipfile.ZipFile(original) as source, zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as copy:
                for info in source.infolist():
                    if info.filename not in lost:
                        copy.writestr(info, source.read(info))
            made.append(path)
    return made


def mimetype_of(path):
    with zipfile.ZipFile(path) as archive:
        return archive.read('mimetype')


def main():
    if not shutil.which('soffice') or not shutil.which('pdfinfo'):
        print('LibreOffice or poppler-utils missing')
        return 1
    originals = sorted(os.path.join(CORPUS, 'originals', n) for n in os.listdir(os.path.join(CORPUS, 'originals')) if n.endswith(ODF_EXTENSIONS))
    damaged = sorted(os.path.join(CORPUS, 'damaged', n) for n in os.listdir(os.path.join(CORPUS, 'damaged')) if n.endswith(ODF_EXTENSIONS))
    failures = []
    with tempfile.TemporaryDirectory() as work:
        dest, pdfs, plain, lost_dir = (os.path.join(work, d) for d in ('dest', 'pdf', 'plain', 'lost'))
        for d in (dest, pdfs, plain, lost_dir):
            os.mkdir(d)
        lost = make_lost_parts(originals, lost_dir)
        run = subprocess.run([CLI, 'repair', '--no-media', '--json', '--dest', dest] + originals + damaged + lost,
                             capture_output=True, text=True, timeout=600)
        report = {os.path.basename(r['file']): r for r in json.loads(run.stdout)}
        for original in originals:
            shutil.copy(original, os.path.join(plain, 'PLAIN_' + os.path.basename(original)))
        rebuilt = sorted(os.path.join(dest, n) for n in os.listdir(dest))
        convert(rebuilt + sorted(os.path.join(plain, n) for n in os.listdir(plain)), pdfs, os.path.join(work, 'profile'))

        opened = defaultdict(lambda: [0, 0])
        cut = []
        for path in originals + damaged + lost:
            name = os.path.basename(path)
            kind = 'original' if path in originals else name[:-4].split('__')[1]
            pdf = os.path.join(pdfs, 'ODGFIX_' + name[:-4] + '.pdf')
            converts = os.path.exists(pdf) and os.path.getsize(pdf) > 0
            opened[kind][0] += converts
            opened[kind][1] += 1
            if not converts:
                failures.append('%s: ODGFIX file does not convert' % name)
                continue
            if kind in LOST_PARTS:
                original = os.path.join(CORPUS, 'originals', name[:-4].split('__')[0] + name[-4:])
                got, want = mimetype_of(os.path.join(dest, 'ODGFIX_' + name)), mimetype_of(original)
                if got != want:
                    failures.append('%s: rebuilt as %s, the original is %s' % (name, got.decode(), want.decode()))
            elif kind == 'original':
                want = pdf_pages(os.path.join(pdfs, 'PLAIN_' + name[:-4] + '.pdf'))
                if pdf_pages(pdf) != want:
                    failures.append('%s: %d pages, the original has %d' % (name, pdf_pages(pdf), want))
            elif 'content.xml' in report[name]['partial']:
                stem = name[:-4].split('__')[0]
                with zipfile.ZipFile(os.path.join(CORPUS, 'originals', stem + name[-4:])) as z:
                    original_xml = z.read('content.xml').decode('utf-8')
                with zipfile.ZipFile(os.path.join(dest, 'ODGFIX_' + name)) as z:
                    mended_xml = z.read('content.xml').decode('utf-8')
                if name.endswith(DRAWING_EXTENSIONS):
                    cut.append((name, original_xml, mended_xml))
                shown = squeeze(subprocess.run(['pdftotext', pdf, '-'], capture_output=True, text=True).stdout)
                plain_pdf = os.path.join(pdfs, 'PLAIN_' + stem + '.pdf')
                shown_plain = squeeze(subprocess.run(['pdftotext', plain_pdf, '-'], capture_output=True, text=True).stdout)
                texts = [t for t in texts_before_cut(original_xml, mended_xml) if squeeze(t) in shown_plain]
                missing = [t for t in texts if squeeze(t) not in shown]
                print('%-45s content.xml cut: %4d texts before the cut, %4d shown' % (name, len(texts), len(texts) - len(missing)))
                if missing:
                    failures.append('%s: PDF lacks %s' % (name, missing[:3]))
        if cut:
            failures += check_shapes(cut, dest, work)
    for kind, (good, total) in sorted(opened.items()):
        print('%-22s %2d / %2d ODGFIX files convert to PDF' % (kind, good, total))
    for failure in failures:
        print('FAIL', failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
