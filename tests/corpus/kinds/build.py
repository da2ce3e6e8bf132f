#!/usr/bin/env python3
"""Rebuilds this corpus from sources.json with the project's damage generator:

    python3 build.py PATH/TO/damage.py [--seed 1]

Copies each source that exists to originals/<stem>.<ext> (the converted ones
stay as they were made, see README.md), writes their .json member lists, damaged/<stem>__<kind>.<ext>
(+ .json ground truth) and index.json. Each file keeps its own extension; the
concat kind appends the next original of the list (cyclic)."""
import hashlib
import importlib.util
import json
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def load_damage(path):
    spec = importlib.util.spec_from_file_location('damage', path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def main():
    damage = load_damage(sys.argv[1])
    seed = int(sys.argv[sys.argv.index('--seed') + 1]) if '--seed' in sys.argv else 1
    items = json.load(open(os.path.join(HERE, 'sources.json')))
    originals, damaged = os.path.join(HERE, 'originals'), os.path.join(HERE, 'damaged')
    shutil.rmtree(damaged, ignore_errors=True)
    os.makedirs(damaged)
    os.makedirs(originals, exist_ok=True)
    index = {'seed': seed, 'originals': [], 'damaged': []}
    for it in items:
        name = it['stem'] + it['ext']
        if os.path.exists(it['src']):  # generated originals are kept as they are
            shutil.copyfile(it['src'], os.path.join(originals, name))
        data = open(os.path.join(originals, name), 'rb').read()
        members, _, _ = damage.layout(data)
        info = {k: v for k, v in it.items() if k != 'src'}
        info.update(file=name, size=len(data), sha256=hashlib.sha256(data).hexdigest(), members=len(members),
                    file_members=sum(1 for m in members if not m['is_dir']),
                    data_descriptors=sum(1 for m in members if m['data_descriptor']))
        with open(os.path.join(originals, it['stem'] + '.json'), 'w') as f:
            damage.dump_json({'source': name, 'sha256': info['sha256'], 'members': members}, f)
        index['originals'].append(info)
    for i, it in enumerate(items):
        src = os.path.join(originals, it['stem'] + it['ext'])
        nxt = items[(i + 1) % len(items)]
        for kind in damage.DEFAULT_KINDS:
            written, truth = damage.write_variant(src, damaged, kind, seed, it['stem'],
                                                  concat_with=os.path.join(originals, nxt['stem'] + nxt['ext']) if kind == 'concat' else None)
            # damage.py names every variant .odg: give it the original's extension.
            name = written[:-4] + it['ext']
            os.replace(os.path.join(damaged, written), os.path.join(damaged, name))
            truth['damaged'] = name
            with open(os.path.join(damaged, written[:-4] + '.json'), 'w') as f:
                damage.dump_json(truth, f)
            index['damaged'].append({'file': name, 'source': truth['source'], 'kind': kind,
                                     'size': truth['damaged_size'], **truth['counts'], 'params': truth['params']})
    with open(os.path.join(HERE, 'index.json'), 'w') as f:
        json.dump(index, f, indent=1)
        f.write('\n')


if __name__ == '__main__':
    main()
