#!/usr/bin/env bash
# Checks the binary interface of a built KvexOnvif.dll against two tables:
#
#   check-dll-abi.sh OBJDUMP DLL EXPORTS_TABLE IMPORTS_TABLE
#
# EXPORTS_TABLE lists the names DLL must export, one a line; DLL must export
# exactly these, each by name, and nothing else (no decorated names, no
# ordinal-only entries). IMPORTS_TABLE lists what DLL imports from one library:
# a first line "library NAME.dll", then one line per import, "ordinal N" or
# "name SYMBOL", then the operation's name; DLL must import exactly these
# from that library. A line that ends in "pending" names an operation the
# adapter does not call yet: it must NOT be imported, so that the first call
# of it fails this check until the word is dropped, and the table ends up
# exact. Anything after '#' is a comment.
#
# Exits 0 when both match, 1 with a diff of what differs, 2 on bad usage or an
# unreadable file.
set -euo pipefail

if [ $# -ne 4 ]; then
    echo "usage: $0 OBJDUMP DLL EXPORTS_TABLE IMPORTS_TABLE" >&2
    exit 2
fi
objdump=$1 dll=$2 exports_table=$3 imports_table=$4
for f in "$dll" "$exports_table" "$imports_table"; do
    [ -r "$f" ] || { echo "cannot read $f" >&2; exit 2; }
done

dump=$(mktemp)
trap 'rm -f "$dump" "$dump".*' EXIT
if ! "$objdump" -p "$dll" >"$dump" 2>"$dump.err"; then
    echo "$objdump -p $dll failed:" >&2
    cat "$dump.err" >&2
    exit 2
fi

lines() { if [ -n "$1" ]; then printf '%s\n' "$1"; fi; }

table_lines() { sed -e 's/#.*//' -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' -e '/^$/d' "$1"; }

# Every entry of the export address table, as "name X" when a name points at
# it and "ordinal N" when only its ordinal does.
actual_exports() {
    awk '
        /^Export Address Table -- Ordinal Base/ { base = $NF; in_eat = 1; next }
        in_eat && /^[[:space:]]*\[ *[0-9]+\] \+base\[ *[0-9]+\]/ {
            o = $0; sub(/.*\+base\[ */, "", o); sub(/\].*/, "", o); eat[o] = 1; next
        }
        in_eat && /^[[:space:]]*$/ { in_eat = 0 }
        /^\[Ordinal\/Name Pointer\] Table/ { in_names = 1; next }
        in_names && /^[[:space:]]*\[ *[0-9]+\] / {
            o = $0; sub(/^[[:space:]]*\[ */, "", o); sub(/\].*/, "", o)
            named[o + base] = 1; print "name " $NF; next
        }
        in_names && /^[[:space:]]*$/ { in_names = 0 }
        END { for (o in eat) if (!(o in named)) print "ordinal " o }
    ' "$dump" | LC_ALL=C sort
}

# The imports from library $1 (matched without regard to case), as
# "ordinal N" or "name X".
actual_imports() {
    awk -v lib="$(printf '%s' "$1" | tr '[:upper:]' '[:lower:]')" '
        /^[[:space:]]*DLL Name:/ { in_lib = (tolower($NF) == lib); next }
        in_lib && /^[[:space:]]*vma:/ { next }
        in_lib && /^[[:space:]]*$/ { in_lib = 0; next }
        in_lib && NF >= 3 {
            if ($3 == "<none>") print "ordinal " $2; else print "name " $3
        }
    ' "$dump" | LC_ALL=C sort
}

status=0

expected=$(table_lines "$exports_table" | awk '{ print "name " $1 }' | LC_ALL=C sort)
actual=$(actual_exports)
if [ "$expected" != "$actual" ]; then
    echo "$(basename "$dll"): exports differ from $(basename "$exports_table") (- expected, + built):"
    diff <(lines "$expected") <(lines "$actual") | sed -n 's/^</-/p; s/^>/+/p' || true
    status=1
fi

library=$(table_lines "$imports_table" | awk '$1 == "library" { print $2; exit }')
if [ -z "$library" ]; then
    echo "$imports_table names no library" >&2
    exit 2
fi
expected=$(table_lines "$imports_table" | awk '($1 == "ordinal" || $1 == "name") && !(NF >= 3 && $NF == "pending") { print $1 " " $2 }' | LC_ALL=C sort)
pending=$(table_lines "$imports_table" | awk '($1 == "ordinal" || $1 == "name") && NF >= 3 && $NF == "pending" { print $1 " " $2 }' | LC_ALL=C sort)
actual=$(actual_imports "$library")
missing=$(comm -23 <(lines "$expected") <(lines "$actual"))
unexpected=$(comm -13 <(lines "$expected") <(lines "$actual") | comm -23 - <(lines "$pending"))
now_called=$(comm -12 <(lines "$pending") <(lines "$actual"))
if [ -n "$missing$unexpected$now_called" ]; then
    echo "$(basename "$dll"): imports from $library differ from $(basename "$imports_table"):"
    lines "$missing" | sed 's/^/  not imported:        /'
    lines "$unexpected" | sed 's/^/  not in the table:    /'
    lines "$now_called" | sed "s/^/  imported, drop 'pending' from its line: /"
    status=1
fi

if [ "$status" -eq 0 ]; then
    echo "$(basename "$dll"): $(actual_exports | wc -l) exports and $(lines "$actual" | wc -l) imports from $library as tabled"
fi
exit "$status"
