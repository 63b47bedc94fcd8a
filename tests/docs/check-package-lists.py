#!/usr/bin/env python3
"""The README's package lists against scripts/packages/*.txt, list by list.

    check-package-lists.py README PACKAGES_DIR

The README shows each list in a fenced block whose first line is
"# scripts/packages/NAME.txt: ..."; the words after it are the packages.
Fails when a list has no block, a block names no list, or the two differ
(each difference printed)."""
import pathlib
import re
import sys


def list_file(path):
    words = []
    for line in path.read_text().splitlines():
        words += line.split("#", 1)[0].split()
    return words


def readme_blocks(text):
    blocks = {}
    for block in re.findall(r"^```[a-z]*\n(.*?)^```", text, re.S | re.M):
        head, _, body = block.partition("\n")
        match = re.match(r"# scripts/packages/([\w.-]+)\.txt\b", head)
        if match:
            if match.group(1) in blocks:
                sys.exit(f"the README shows {match.group(1)}.txt twice")
            blocks[match.group(1)] = body.split()
    return blocks


def main():
    readme, folder = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    files = {p.stem: list_file(p) for p in sorted(folder.glob("*.txt"))}
    shown = readme_blocks(readme.read_text())
    faults = []
    for name in sorted(set(files) | set(shown)):
        if name not in shown:
            faults.append(f"{name}.txt: not shown in the README")
        elif name not in files:
            faults.append(f"{name}.txt: shown in the README but not in {folder}")
        else:
            for word in files[name]:
                if word not in shown[name]:
                    faults.append(f"{name}.txt: {word} is missing from the README's list")
            for word in shown[name]:
                if word not in files[name]:
                    faults.append(f"{name}.txt: the README lists {word}, the file does not")
            for word in set(files[name]):
                if files[name].count(word) > 1:
                    faults.append(f"{name}.txt: {word} named twice")
    for fault in faults:
        print(fault)
    if not files:
        faults.append("no package lists")
    if faults:
        return 1
    print(f"{len(files)} package lists, as in the README")
    return 0


if __name__ == "__main__":
    sys.exit(main())
