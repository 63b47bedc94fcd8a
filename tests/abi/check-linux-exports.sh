#!/usr/bin/env bash
# The adapter exports exactly the interface functions listed in the exports
# table, carries the SONAME libKvexOnvif.so and depends on the ONVIF client
# library by the name libOnvifSDK.so.
# Usage: check-linux-exports.sh <libKvexOnvif.so> <libOnvifSDK.so> <KvexOnvif.exports>
set -euo pipefail
lib="$1"
sdk="$2"
table="$3"
want=$(grep -v '^#' "$table" | sed '/^[[:space:]]*$/d' | LC_ALL=C sort)
have=$(nm -D --defined-only "$lib" | awk '{print $3}' | sed 's/@.*//' | LC_ALL=C sort)
if [ "$(echo "$want" | wc -l)" -ne 28 ]; then
  echo "the exports table does not list 28 names"
  exit 1
fi
if [ "$want" != "$have" ]; then
  echo "export table differs from the interface:"
  diff <(echo "$want") <(echo "$have") || true
  exit 1
fi
if ! readelf -d "$lib" | grep -q 'NEEDED.*\[libOnvifSDK\.so\]'; then
  echo "libKvexOnvif.so does not depend on libOnvifSDK.so by that name"
  exit 1
fi
# Hosts load it by the file name libKvexOnvif.so, the one file that ships:
# its SONAME is that name, without a version.
if ! readelf -d "$lib" | grep -q 'SONAME.*\[libKvexOnvif\.so\]'; then
  echo "libKvexOnvif.so does not carry the SONAME libKvexOnvif.so"
  exit 1
fi
if ! readelf -d "$sdk" | grep -q 'SONAME.*\[libOnvifSDK\.so\]'; then
  echo "libOnvifSDK.so does not carry the SONAME libOnvifSDK.so"
  exit 1
fi
echo "28 exports, SONAME libKvexOnvif.so, DT_NEEDED libOnvifSDK.so: ok"
