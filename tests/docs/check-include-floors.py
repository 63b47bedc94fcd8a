#!/usr/bin/env python3
"""The include lines of src/ against the floors src/README.md gives.

    check-include-floors.py SRC_DIR

src/README.md has a table under "## Floors" with one row per floor,
"| N | `folder/`, `folder/` | ... |", floor 0 at the bottom. A file may
include files of its own folder and of folders on lower floors only; an
include that names a file of a folder on its own floor or above fails, as
does a folder of src/ that the table does not place. Headers from outside
src/ (the public header, the ONVIF client library's, Qt, the standard
library) are not counted."""
import pathlib
import re
import sys


def floors(readme):
    text = readme.read_text()
    section = re.search(r"^## Floors\n(.*?)(?=^## |\Z)", text, re.S | re.M)
    if not section:
        sys.exit(f"{readme}: no '## Floors' section")
    table = {}
    for match in re.finditer(r"^\|\s*(\d+)\s*\|([^|]*)\|", section.group(1), re.M):
        for folder in re.findall(r"`([\w-]+)/`", match.group(2)):
            table[folder] = int(match.group(1))
    if not table:
        sys.exit(f"{readme}: the Floors section has no rows")
    return table


def included_folder(src, source, name):
    """The folder of src/ that an include names, or None for one from outside."""
    for base in (source.parent, src):
        target = (base / name).resolve()
        if target.is_file() and src.resolve() in target.parents:
            return target.relative_to(src.resolve()).parts[0]
    return None


def main():
    src = pathlib.Path(sys.argv[1])
    table = floors(src / "README.md")
    faults = []
    for source in sorted(src.rglob("*")):
        if source.suffix not in (".h", ".cpp") or not source.is_file():
            continue
        folder = source.relative_to(src).parts[0]
        if folder not in table:
            faults.append(f"{source.relative_to(src)}: folder {folder}/ is on no floor")
            continue
        for number, line in enumerate(source.read_text().splitlines(), 1):
            match = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
            if not match:
                continue
            target = included_folder(src, source, match.group(1))
            if target is None or target == folder:
                continue
            if target not in table:
                faults.append(f"{source.relative_to(src)}:{number}: {target}/ is on no floor")
            elif table[target] >= table[folder]:
                faults.append(f"{source.relative_to(src)}:{number}: {folder}/ (floor {table[folder]}) "
                              f"includes {match.group(1)} of {target}/ (floor {table[target]})")
    for fault in faults:
        print(fault)
    if faults:
        sys.exit(1)
    print(f"{len(table)} folders on {len(set(table.values()))} floors, no include runs up or across")


main()
