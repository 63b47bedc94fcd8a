#!/usr/bin/env bash
# The README's limits table and src/support/Limits.h, row for row: as many
# table rows as limits, so that a limit added to one is missed in the other
# by this check and not by a reader.
# Usage: check-limits-table.sh LIMITS_H README_MD
set -euo pipefail
limits="$1" readme="$2"
header_rows="$(grep -c '^constexpr' "${limits}")"
table_rows="$(awk '/^## Limits/ {inside = 1; next} /^## / {inside = 0}
                   inside && /^\| / && !/^\| limit \|/ {n++} END {print n + 0}' "${readme}")"
if [[ "${header_rows}" != "${table_rows}" ]]; then
  echo "Limits.h has ${header_rows} limits, the README's limits table ${table_rows} rows:" >&2
  grep '^constexpr' "${limits}" >&2
  awk '/^## Limits/ {inside = 1; next} /^## / {inside = 0} inside && /^\| /' "${readme}" >&2
  exit 1
fi
echo "${header_rows} limits, ${table_rows} rows"
