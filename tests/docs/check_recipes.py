#!/usr/bin/env python3
"""check_recipes.py ROOT: the "How to add ..." recipes of docs/ARCHITECTURE.md
against the tree. Every recipe (a paragraph opening with a bold title) ends
with a "Files:" line naming each file or folder it touches, each optionally
followed by the symbols it holds: `path` (`symbol`, ...). A path that is gone,
or a file that no longer holds a named symbol, fails the check, so a recipe
cannot silently fall behind the code it describes."""
import os
import re
import sys

SECTION = "## How to add"
ENTRY = re.compile(r"`([^`]+)`(?:\s*\(([^)]*)\))?")
SYMBOL = re.compile(r"`([^`]+)`")


def recipes(text):
    """(title, "Files:" text or None) for each recipe of the section."""
    start = text.find(SECTION)
    if start < 0:
        raise SystemExit(f"no section '{SECTION}'")
    body = text[start:]
    end = body.find("\n## ", 1)
    body = body if end < 0 else body[:end]
    found = []
    for paragraph in re.split(r"\n(?=\*\*)", body)[1:]:
        title = paragraph[2:paragraph.index("**", 2)]
        at = paragraph.find("\nFiles:")
        files = " ".join(paragraph[at + len("\nFiles:"):].split()) if at >= 0 else None
        found.append((title, files))
    return found


def check(root, title, files):
    if files is None:
        return [f"{title}: no 'Files:' line"]
    faults = []
    entries = [part.strip() for part in files.split(";") if part.strip()]
    if not entries:
        faults.append(f"{title}: the 'Files:' line names nothing")
    for entry in entries:
        match = ENTRY.match(entry)
        if not match:
            faults.append(f"{title}: cannot read '{entry}'")
            continue
        path = os.path.join(root, match.group(1))
        if not os.path.exists(path):
            faults.append(f"{title}: {match.group(1)} does not exist")
            continue
        symbols = SYMBOL.findall(match.group(2) or "")
        if symbols and os.path.isdir(path):
            faults.append(f"{title}: {match.group(1)} is a folder and holds no symbols")
            continue
        if symbols:
            with open(path, encoding="utf-8", errors="replace") as source:
                content = source.read()
            for symbol in symbols:
                if symbol not in content:
                    faults.append(f"{title}: {match.group(1)} does not hold '{symbol}'")
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    with open(os.path.join(root, "docs", "ARCHITECTURE.md"), encoding="utf-8") as doc:
        found = recipes(doc.read())
    if not found:
        raise SystemExit("no recipes found")
    faults = [fault for title, files in found for fault in check(root, title, files)]
    for fault in faults:
        print(fault)
    print(f"{len(found)} recipes, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
