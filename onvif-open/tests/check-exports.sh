#!/usr/bin/env bash
# The open OnvifSDK exports exactly what the adapter imports
# (tests/abi/OnvifSDK.imports), under the SONAME libOnvifSDK.so, or on
# Windows with those ordinals and the one decorated name; and besides them
# only its own OnvifOpen_Version (by name, undecorated), by which a host
# tells it from the stand-in and the vendor's library.
# Usage: check-exports.sh linux <libOnvifSDK.so> <OnvifSDK.imports>
#        check-exports.sh windows <objdump> <OnvifSDK.dll> <OnvifSDK.imports>
set -euo pipefail
mode="$1"
table="${!#}"
entries=$(grep -v '^#' "$table" | sed '/^[[:space:]]*$/d' | grep -v '^library')
own=OnvifOpen_Version
names=$(echo "$entries" | awk '$1 == "ordinal" {print $3} $1 == "name" {print $2}' | sed 's/@.*//' | LC_ALL=C sort)
if [ "$(echo "$names" | wc -l)" -ne 13 ]; then
  echo "the imports table does not list 13 operations"
  exit 1
fi
names=$(printf '%s\n%s\n' "$names" "$own" | LC_ALL=C sort)
if [ "$mode" = linux ]; then
  lib="$2"
  have=$(nm -D --defined-only "$lib" | awk '{print $3}' | sed 's/@.*//' | LC_ALL=C sort)
  if [ "$names" != "$have" ]; then
    echo "exports differ from the adapter's imports:"
    diff <(echo "$names") <(echo "$have") || true
    exit 1
  fi
  readelf -d "$lib" | grep -q 'SONAME.*\[libOnvifSDK\.so\]' || { echo "SONAME is not libOnvifSDK.so"; exit 1; }
  echo "13 exports and $own, SONAME libOnvifSDK.so: ok"
  exit 0
fi
objdump="$2"
dll="$3"
dump=$("$objdump" -p "$dll")
ordinals=$(echo "$dump" | sed -n '/^Export Address Table/,/^\[Ordinal\/Name Pointer\]/p' |
           sed -n 's/.*+base\[ *\([0-9]*\)\].*/\1/p' | LC_ALL=C sort -n)
named=$(echo "$dump" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed '1d' |
        sed -n 's/.*\] \(.*\)$/\1/p' | LC_ALL=C sort)
want_named=$(printf '%s\n%s\n' "$(echo "$entries" | awk '$1 == "name" {print $2}')" "$own" | LC_ALL=C sort)
if [ "$named" != "$want_named" ]; then
  echo "named exports: '$named', want '$want_named'"
  exit 1
fi
for n in $(echo "$entries" | awk '$1 == "ordinal" {print $2}'); do
  echo "$ordinals" | grep -qx "$n" || { echo "ordinal $n is not exported"; exit 1; }
done
if [ "$(echo "$ordinals" | wc -l)" -ne 14 ]; then
  echo "$(echo "$ordinals" | wc -l) exports, want 14"
  exit 1
fi
echo "12 ordinals and" $want_named": ok"
