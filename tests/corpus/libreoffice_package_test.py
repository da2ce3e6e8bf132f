#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""LibreOffice opens what was repaired from two drawings made here from a
corpus original: one whose picture has a non-ASCII name (written by Python's
zipfile, which sets flag bit 11), and one holding an embedded object whose
manifest lists a member the damage took. Each is checked as LibreOffice
itself loads it, through its flat XML export, against the intact drawing."""
import json
import os
import re
import subprocess
import sys
import tempfile
import zipfile

CLI, CORPUS = sys.argv[1], sys.argv[2]
BASE = os.path.join(CORPUS, 'originals', 'gen_png_debian_logo.odg')
PICTURE = 'Pictures/1000000100000030000000303B373E26E1929063.png'
RENAMED = 'Pictures/logo-\u00e9.png'
OBJECT_MARK = 'tessaryobject'
# The embedded object is a drawing of its own: LibreOffice Draw is what the
# checks install, so it can always load it.
OBJECT_CONTENT = (
    '<?xml version="1.0" encoding="UTF-8"?>\n'
    '<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
    'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
    'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
    'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.3">'
    '<office:body><office:drawing><draw:page draw:name="page1">'
    '<draw:rect svg:width="5cm" svg:height="1cm" svg:x="0cm" svg:y="0cm"><text:p>%s</text:p></draw:rect>'
    '</draw:page></office:drawing></office:body></office:document-content>\n' % OBJECT_MARK)
OBJECT_FRAME = ('<draw:frame draw:z-index="9" svg:width="6cm" svg:height="2cm" svg:x="2cm" svg:y="2cm">'
                '<draw:object xlink:href="./Object 1" xlink:type="simple" xlink:show="embed" '
                'xlink:actuate="onLoad"/></draw:frame>')
OBJECT_ENTRIES = (' <manifest:file-entry manifest:full-path="Object 1/content.xml" manifest:media-type="text/xml"/>\n'
                  ' <manifest:file-entry manifest:full-path="Object 1/" manifest:version="1.3" '
                  'manifest:media-type="application/vnd.oasis.opendocument.graphics"/>\n')


def rewrite(target, change, extra=()):
    """A copy of the base drawing, each member passed through change(name, text)."""
    with zipfile.ZipFile(BASE) as zin, zipfile.ZipFile(target, 'w') as zout:
        for info in zin.infolist():
            name, data = change(info.filename, zin.read(info))
            member = zipfile.ZipInfo(name, info.date_time)
            member.compress_type = info.compress_type
            zout.writestr(member, data)
        for name, data in extra:
            zout.writestr(zipfile.ZipInfo(name, (2024, 1, 1, 0, 0, 0)), data, zipfile.ZIP_DEFLATED)


def renamed_picture(name, data):
    if name == PICTURE:
        return RENAMED, data
    if name in ('content.xml', 'styles.xml', 'META-INF/manifest.xml'):
        return name, data.decode('utf-8').replace(PICTURE, RENAMED).encode('utf-8')
    return name, data


def embedded_object(name, data):
    if name == 'content.xml':
        text = data.decode('utf-8')
        page = re.search(r'<draw:page\b[^>]*>', text)
        return name, (text[:page.end()] + OBJECT_FRAME + text[page.end():]).encode('utf-8')
    if name == 'META-INF/manifest.xml':
        return name, data.decode('utf-8').replace('</manifest:manifest>', OBJECT_ENTRIES + '</manifest:manifest>').encode()
    return name, data


def destroy_member_headers(path, member):
    """Damage as the corpus' lh_sig_destroyed, with the central directory's
    record of the member gone too: neither the scan nor the directory finds
    it, so it is lost."""
    with zipfile.ZipFile(path) as z:
        offset = z.getinfo(member).header_offset
    with open(path, 'r+b') as f:
        data = bytearray(f.read())
    data[offset:offset + 2] = b'XX'
    at = data.find(b'PK\x01\x02')
    while at >= 0:
        name_length = int.from_bytes(data[at + 28:at + 30], 'little')
        if data[at + 46:at + 46 + name_length] == member.encode():
            data[at:at + 2] = b'XX'
        at = data.find(b'PK\x01\x02', at + 4)
    with open(path, 'wb') as f:
        f.write(data)


def flat_xml(files, work):
    out = os.path.join(work, 'flat')
    os.makedirs(out, exist_ok=True)
    subprocess.run(['soffice', '-env:UserInstallation=file://' + os.path.join(work, 'profile'), '--headless',
                    '--convert-to', 'fodg', '--outdir', out] + files, capture_output=True, timeout=900)
    texts = {}
    for path in files:
        fodg = os.path.join(out, os.path.basename(path)[:-4] + '.fodg')
        texts[path] = open(fodg, encoding='utf-8').read() if os.path.exists(fodg) else None
    return texts


def pictures(flat):
    return re.findall(r'<draw:image\b[^>]*>\s*<office:binary-data>([^<]*)</office:binary-data>', flat or '')


def main():
    failures = []
    with tempfile.TemporaryDirectory() as work:
        named, obj, dest = (os.path.join(work, n) for n in ('named.odg', 'object.odg', 'dest'))
        os.mkdir(dest)
        rewrite(named, renamed_picture)
        rewrite(obj, embedded_object, [('Object 1/content.xml', OBJECT_CONTENT)])
        damaged = os.path.join(work, 'object_damaged.odg')
        with open(obj, 'rb') as src, open(damaged, 'wb') as out:
            out.write(src.read())
        destroy_member_headers(damaged, 'settings.xml')
        run = subprocess.run([CLI, 'repair', '--json', '--dest', dest, named, damaged], capture_output=True, text=True)
        if not run.stdout:
            print('FAIL repair printed no report (exit %d): %s' % (run.returncode, run.stderr))
            return 1
        report = {os.path.basename(r['file']): r for r in json.loads(run.stdout)}
        # The damaged drawing comes back in part (exit 3), the renamed one whole.
        if run.returncode not in (0, 3) or report['named.odg'].get('outcome') != 'whole':
            failures.append('repair failed (exit %d): %s' % (run.returncode, run.stdout))

        rebuilt_named = os.path.join(dest, 'ODGFIX_named.odg')
        rebuilt_object = os.path.join(dest, 'ODGFIX_object_damaged.odg')
        with zipfile.ZipFile(rebuilt_named) as z:
            infos = {i.filename: i for i in z.infolist()}
            manifest = z.read('META-INF/manifest.xml').decode('utf-8')
        if RENAMED not in infos or not infos[RENAMED].flag_bits & 0x800:
            failures.append('non-ASCII name not rebuilt as UTF-8 with bit 11: %s' % sorted(infos))
        if len([n for n in infos if n.startswith('Pictures/')]) != 1:
            failures.append('a stand-in beside the real picture: %s' % sorted(infos))
        if 'full-path="%s"' % RENAMED not in manifest:
            failures.append('manifest does not list %s' % RENAMED)
        if report['named.odg']['lost']:
            failures.append('named.odg lost %s' % report['named.odg']['lost'])
        media = os.listdir(os.path.join(dest, 'named.odg_MediaContent'))
        if 'logo-\u00e9.png' not in media:
            failures.append('media folder holds %s' % media)
        with zipfile.ZipFile(rebuilt_object) as z:
            manifest = z.read('META-INF/manifest.xml').decode('utf-8')
        if 'manifest:full-path="Object 1/"' not in manifest or 'settings.xml' in manifest:
            failures.append('object manifest not merged:\n' + manifest)

        flats = flat_xml([named, rebuilt_named, obj, rebuilt_object], work)
        print('picture data as LibreOffice loads it: intact %d bytes, repaired %d bytes' %
              (sum(map(len, pictures(flats[named]))), sum(map(len, pictures(flats[rebuilt_named])))))
        if not pictures(flats[named]):
            failures.append('fixture: LibreOffice shows no picture in the intact renamed drawing')
        elif pictures(flats[rebuilt_named]) != pictures(flats[named]):
            failures.append('the repaired drawing does not show the picture LibreOffice shows in the intact one')
        shown = {path: flats[path] is not None and OBJECT_MARK in flats[path] for path in (obj, rebuilt_object)}
        print('embedded object shown: intact %s, repaired %s' % (shown[obj], shown[rebuilt_object]))
        if not shown[obj]:
            failures.append('fixture: LibreOffice shows no embedded object in the intact drawing')
        elif not shown[rebuilt_object]:
            failures.append('the repaired drawing does not show its embedded object')
    for failure in failures:
        print('FAIL', failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
