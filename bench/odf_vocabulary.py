#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The element and attribute names OpenDocument's RelaxNG schemas define, per
namespace, as a sorted text file: one line per name,

    NAMESPACE-URI<TAB>element|attribute<TAB>local-name

after a single '#' line naming the schema files it was read from.  The schemas
are the OASIS ones LibreOffice keeps in its source tree under schema/ (odf1.3/
and the like) and LibreOffice's own extended schema under schema/libreoffice/,
which adds the names LibreOffice writes beyond the standard.  They are read as
data; an include is not followed, so pass the included file as well.

Names come from <element name=...>, <attribute name=...> and <name> inside an
element's or attribute's name class; a prefix is resolved through the
namespace declarations in scope.  anyName and nsName wildcards name nothing
and are only counted, in the summary printed to stderr.

    odf_vocabulary.py [-o OUT] SCHEMA.rng...
"""
import argparse
import collections
import hashlib
import os
import re
import sys
import xml.etree.ElementTree as ET

RNG = "http://relaxng.org/ns/structure/1.0"
XML_NS = "http://www.w3.org/XML/1998/namespace"


def rng(local):
    return "{%s}%s" % (RNG, local)


def resolve(qname, scope, default_ns):
    """(namespace URI, local name) of a QName written in the schema."""
    qname = qname.strip()
    if ":" not in qname:
        return default_ns, qname
    prefix, local = qname.split(":", 1)
    if prefix == "xml":
        return XML_NS, local
    if prefix not in scope:
        raise ValueError("undeclared prefix in %r" % qname)
    return scope[prefix], local


def read_schema(path, names, wildcards):
    # ElementTree drops the prefixes of attribute values, so the declarations
    # in scope are tracked here, alongside each element.
    scopes = {}
    pending = {}
    stack = []
    for event, item in ET.iterparse(path, events=("start-ns", "start", "end")):
        if event == "start-ns":
            prefix, uri = item
            pending[prefix] = uri
        elif event == "start":
            scope = dict(stack[-1][1]) if stack else {}
            scope.update(pending)
            pending = {}
            inherited = stack[-1][2] if stack else ""
            ns = item.get("ns", inherited) if item.tag.startswith("{%s}" % RNG) else inherited
            stack.append((item, scope, ns))
            scopes[item] = (scope, ns)
        else:
            stack.pop()

    def name_class(node, kind, scope_of):
        """Names of one name class: a <name>, a wildcard, or a <choice> of them."""
        scope, ns = scope_of[node]
        tag = node.tag
        if tag == rng("name"):
            names.add((kind,) + resolve(node.text or "", scope, ns))
        elif tag in (rng("anyName"), rng("nsName")):
            # Names an <except> lists are excluded from the wildcard, not defined.
            wildcards[(kind, tag.split("}")[1])] += 1
        elif tag == rng("choice"):
            for child in node:
                name_class(child, kind, scope_of)

    for node, (scope, ns) in scopes.items():
        if node.tag not in (rng("element"), rng("attribute")):
            continue
        kind = "element" if node.tag == rng("element") else "attribute"
        if node.get("name") is not None:
            # An attribute's unprefixed name has no namespace unless its own
            # ns says so; an element's takes the inherited one.
            own_ns = ns if kind == "element" else node.get("ns", "")
            names.add((kind,) + resolve(node.get("name"), scope, own_ns))
        else:
            first = next((c for c in node if c.tag.startswith("{%s}" % RNG)), None)
            if first is not None:
                name_class(first, kind, scopes)
    return [node.get("href") for node in scopes if node.tag in (rng("include"), rng("externalRef"))]


def describe(path):
    """File name, the ODF version its name carries, and a digest of its bytes."""
    base = os.path.basename(path)
    match = re.search(r"v(\d+\.\d+)", base)
    version = "ODF %s" % match.group(1) if match else "version unknown"
    if "libreoffice" in base:
        version += " + LibreOffice extensions"
    with open(path, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()[:12]
    return "%s (%s, sha256 %s)" % (base, version, digest)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("schemas", nargs="+", metavar="SCHEMA.rng")
    parser.add_argument("-o", "--output", help="write here instead of stdout")
    args = parser.parse_args()

    names = set()
    wildcards = collections.Counter()
    given = {os.path.basename(p) for p in args.schemas}
    for path in args.schemas:
        for href in read_schema(path, names, wildcards):
            if href and os.path.basename(href) not in given:
                print("%s includes %s, which was not given" % (path, href), file=sys.stderr)

    # An unprefixed name belongs to no namespace; LibreOffice's extended schema
    # has one such attribute, as a test of user-defined attributes.
    unqualified = sorted((kind, local) for kind, uri, local in names if not uri)
    names = {n for n in names if n[1]}
    lines = sorted("%s\t%s\t%s" % (uri, kind, local) for kind, uri, local in names)
    header = "# Generated by bench/odf_vocabulary.py from %s; columns: namespace URI, element|attribute, local name" % (
        ", ".join(describe(p) for p in args.schemas))
    text = header + "\n" + "".join(line + "\n" for line in lines)
    if args.output:
        with open(args.output, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
    else:
        sys.stdout.write(text)

    per_ns = collections.Counter((uri, kind) for kind, uri, _ in names)
    for uri in sorted({uri for uri, _ in per_ns}):
        print("%5d elements %5d attributes  %s" % (per_ns[(uri, "element")], per_ns[(uri, "attribute")], uri),
              file=sys.stderr)
    if unqualified:
        print("names in no namespace skipped: %s" % ", ".join("%s %s" % n for n in unqualified), file=sys.stderr)
    print("%d names; wildcards skipped: %s" % (len(names), ", ".join(
        "%d %s %s" % (n, kind, wild) for (kind, wild), n in sorted(wildcards.items())) or "none"),
        file=sys.stderr)


if __name__ == "__main__":
    main()
