#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Repairs and saves every document of the corpus with `tessary-cli repair` and
has Python's zipfile read each ODGFIX archive: every CRC-32 must check, the
mimetype must come first, stored, without an extra field and naming the
original's media type, the manifest must list exactly the members present and
give its root that media type, and every intact member must be in the
archive byte-exact."""
import json
import os
import re
import subprocess
import sys
import tempfile
import zipfile
import zlib

CLI, CORPUS = sys.argv[1], sys.argv[2]
ODF_EXTENSIONS = ('.odg', '.otg', '.odt', '.ott', '.ods', '.ots', '.odp', '.otp')


def documents():
    for folder in ('originals', 'damaged'):
        base = os.path.join(CORPUS, folder)
        for name in sorted(os.listdir(base)):
            if name.endswith(ODF_EXTENSIONS):
                yield os.path.join(base, name)


def original_mimetypes(truth):
    """The media types the rebuilt file may carry: its original's, or for two
    concatenated archives either one's."""
    sources = [truth['source']] + ([truth['params']['second']] if truth.get('kind') == 'concat' else [])
    types = set()
    for source in sources:
        with zipfile.ZipFile(os.path.join(CORPUS, 'originals', source)) as original:
            types.add(original.read('mimetype'))
    return types


def check_archive(path, truth):
    mimetypes = original_mimetypes(truth)
    problems = []
    with zipfile.ZipFile(path) as archive:
        bad = archive.testzip()
        if bad:
            problems.append('CRC-32 fails for %s' % bad)
        infos = archive.infolist()
        first = infos[0]
        mimetype = archive.read(first)
        if first.filename != 'mimetype' or first.compress_type != 0 or first.extra or mimetype not in mimetypes:
            problems.append('mimetype is not first, stored, without extra field, one of %s' % sorted(mimetypes))
        names = {i.filename for i in infos}
        manifest = archive.read('META-INF/manifest.xml').decode('utf-8')
        listed = {p for p in re.findall(r'manifest:full-path="([^"]+)"', manifest) if not p.endswith('/')}
        if listed != names - {'mimetype', 'META-INF/manifest.xml'}:
            problems.append('manifest lists %s, archive holds %s' % (sorted(listed), sorted(names)))
        root = re.search(r'<manifest:file-entry[^>]*manifest:full-path="/"[^>]*>', manifest)
        if not root or 'manifest:media-type="%s"' % mimetype.decode() not in root.group(0):
            problems.append('manifest root entry is not %s' % mimetype.decode())
        for member in truth['members']:
            if member.get('intact', True) and not member['is_dir'] and member['name'] not in ('META-INF/manifest.xml', 'mimetype'):
                crcs = {m['crc32'] for m in truth['members'] if m['name'] == member['name'] and m.get('intact', True)}
                got = '%08x' % (zlib.crc32(archive.read(member['name'])) & 0xffffffff) if member['name'] in names else None
                if got not in crcs:
                    problems.append('%s: want %s, got %s' % (member['name'], sorted(crcs), got))
    return problems


def main():
    files = list(documents())
    failures = []
    with tempfile.TemporaryDirectory() as dest:
        result = subprocess.run([CLI, 'repair', '--no-media', '--dest', dest] + files,
                                capture_output=True, timeout=600)
        # 3: every drawing saved, some of them recovered only in part.
        if result.returncode not in (0, 3):
            failures.append('tessary-cli exit status %d' % result.returncode)
        for path in files:
            with open(path[:-4] + '.json') as f:
                truth = json.load(f)
            out = os.path.join(dest, 'ODGFIX_' + os.path.basename(path))
            if not os.path.exists(out):
                failures.append('%s: no ODGFIX file' % path)
                continue
            failures += ['%s: %s' % (os.path.basename(path), p) for p in check_archive(out, truth)]
    print('%d documents rebuilt and read back by Python zipfile' % len(files))
    for failure in failures:
        print('FAIL', failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
