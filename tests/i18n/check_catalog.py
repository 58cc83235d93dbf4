#!/usr/bin/env python3
"""Checks that a language's catalog covers every text the program translates.

    check_catalog.py SOURCE_DIR CATALOG_DIR
    check_catalog.py --keys PO_FILE


Every key is taken from the sources with xgettext: the arguments of T() and of
the N_() marker. A key written anywhere but directly inside T() (a table, a
helper's argument, a constant) is marked with N_() where it is written, so no
list of helper names can fall behind the code.
Fails (exit 1, one line per fault) when the catalog
  - lacks a key, or holds it with an empty or fuzzy translation,
  - drops or invents a {0}-style placeholder of the key,
  - holds one key in two files with different translations.
Entries the sources no longer use are listed, but do not fail.

With --keys it only prints the keys of one .po file, as a JSON list, for
tests that check texts against the catalog.
"""
import json
import re
import subprocess
import sys
import tempfile
from pathlib import Path

PLACEHOLDER = re.compile(r"\{\d+\}")

ESCAPES = {"n": "\n", "t": "\t", '"': '"', "\\": "\\", "r": "\r", "a": "\a", "b": "\b",
           "f": "\f", "v": "\v"}


def unquote(s):
    out, i = [], 0
    while i < len(s):
        c = s[i]
        if c == "\\" and i + 1 < len(s):
            out.append(ESCAPES.get(s[i + 1], s[i + 1]))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def parse_po(path):
    """Entries of a .po file: a list of dicts with msgid, msgstr, fuzzy, line."""
    entries, cur, field = [], None, None

    def flush():
        if cur is not None and "msgid" in cur:
            entries.append(cur)

    for number, raw in enumerate(Path(path).read_text(encoding="utf-8").splitlines(), 1):
        line = raw.strip()
        if not line:
            continue
        if line.startswith("#,"):
            flush()
            cur, field = {"fuzzy": "fuzzy" in line, "line": number}, None
        elif line.startswith("#"):
            continue
        elif line.startswith('"'):
            if cur is None or field is None:
                raise ValueError(f"{path}:{number}: continuation without a field")
            cur[field] += unquote(line[1:-1])
        else:
            key, _, rest = line.partition(" ")
            if key in ("msgid", "msgctxt") and (cur is None or "msgid" in cur):
                flush()
                cur = {"fuzzy": False, "line": number}
            elif cur is None:
                raise ValueError(f"{path}:{number}: {key} without msgid")
            key = "msgstr" if key.startswith("msgstr") else key
            if key == "msgstr" and "msgstr" in cur:  # a plural form: keep the first
                field = "_ignored"
                cur[field] = ""
                continue
            field = key
            cur[field] = unquote(rest.strip()[1:-1])
    flush()
    return [e for e in entries if e["msgid"]]  # the header has an empty msgid


def extract_keys(source_dir):
    sources = sorted(str(p) for p in Path(source_dir, "src").rglob("*")
                     if p.suffix in (".cpp", ".h"))
    with tempfile.TemporaryDirectory() as tmp:
        pot = Path(tmp, "keys.pot")
        cmd = ["xgettext", "--language=C++", "--from-code=UTF-8", "--omit-header",
               "--keyword=T", "--keyword=N_"]
        subprocess.run(cmd + ["-o", str(pot)] + sources, check=True)
        if not pot.exists():
            return {}
        return {e["msgid"]: e for e in parse_po(pot)}


def check(source_dir, catalog_dir):
    faults = []
    catalog = {}
    files = sorted(Path(catalog_dir).glob("*.po"))
    if not files:
        return [f"{catalog_dir}: no catalog files"], []
    for po in files:
        for e in parse_po(po):
            where = f"{po.name}:{e['line']}"
            if e["msgid"] in catalog and catalog[e["msgid"]][1].get("msgstr") != e.get("msgstr"):
                faults.append(f"{where}: translated differently in {catalog[e['msgid']][0]}: "
                              f"{e['msgid']!r}")
            catalog.setdefault(e["msgid"], (where, e))
    keys = extract_keys(source_dir)
    for key in sorted(keys):
        if key not in catalog:
            faults.append(f"missing: {key!r}")
    for key, (where, e) in sorted(catalog.items()):
        text = e.get("msgstr", "")
        if not text:
            faults.append(f"{where}: empty translation: {key!r}")
            continue
        if e["fuzzy"]:
            faults.append(f"{where}: fuzzy translation: {key!r}")
        if sorted(PLACEHOLDER.findall(key)) != sorted(PLACEHOLDER.findall(text)):
            faults.append(f"{where}: placeholders differ: {key!r} -> {text!r}")
    unused = sorted(k for k in catalog if k not in keys)
    return faults, unused


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--keys":
        print(json.dumps([e["msgid"] for e in parse_po(sys.argv[2]) if e["msgid"]]))
        return 0
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    faults, unused = check(sys.argv[1], sys.argv[2])
    for u in unused:
        print(f"note: not used by the sources: {u!r}")
    for f in faults:
        print(f)
    print(f"catalog check: {len(faults)} fault(s), {len(unused)} unused entr(y/ies)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
