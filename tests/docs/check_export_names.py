#!/usr/bin/env python3
"""check_export_names.py ROOT: every export that sdk/include/Opticore.h
declares is named, letter for letter, in a source of sdk/src/capi/. The
exports made from X-macro lists have no name of their own in the code; the
"Defines ..." comment above each list's instantiation names them, so that a
search for an export lands on its body. A list entry added without its name
in that comment fails here."""
import os
import re
import sys


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    with open(os.path.join(root, "sdk", "include", "Opticore.h"), encoding="utf-8") as header:
        exports = set(re.findall(r"OVRA_API[^;(]*?\b(ovra_\w+)\s*\(", header.read()))
    capi = os.path.join(root, "sdk", "src", "capi")
    sources = ""
    for name in sorted(os.listdir(capi)):
        if name.endswith((".cpp", ".h")):
            with open(os.path.join(capi, name), encoding="utf-8") as source:
                sources += source.read()
    unnamed = sorted(e for e in exports if not re.search(r"\b" + e + r"\b", sources))
    for export in unnamed:
        print(f"{export}: named nowhere in sdk/src/capi/ (add it to the 'Defines' comment of its list)")
    print(f"{len(exports)} exports, {len(unnamed)} unnamed")
    return 1 if unnamed or not exports else 0


if __name__ == "__main__":
    sys.exit(main())
