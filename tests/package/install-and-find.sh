#!/usr/bin/env bash
# Builds the adapter from a plain configure (no preset: KVEX_WERROR off)
# against an existing OnvifSDK instead of the stand-in, installs it, and
# finds it from a separate small CMake project and through pkg-config:
#
#   install-and-find.sh CMAKE SOURCE_DIR ONVIF_SDK WORK_DIR VERSION
#
# ONVIF_SDK plays the vendor's libOnvifSDK.so. Checks that the install holds
# the library in lib/kvex/ and no OnvifSDK, that find_package(KvexOnvif
# VERSION) gives KvexOnvif::headers and the library's path (the consumer
# loads it by that path and calls it) and KvexOnvif::KvexOnvif (a host links
# it and calls it), and that pkg-config gives the same.
set -euo pipefail

cmake=$1 source=$2 sdk=$3 work=$4 version=$5
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix

"$cmake" -S "$source" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DKVEX_VENDOR_ONVIFSDK="$sdk" -DKVEX_BUILD_EXAMPLES=OFF >"$work/configure.log" \
    || { cat "$work/configure.log"; exit 1; }
grep -q "the stand-in is not built" "$work/configure.log" \
    || { echo "FAILED: the configure did not take KVEX_VENDOR_ONVIFSDK"; exit 1; }
# The option's former name still works, with a deprecation message.
"$cmake" -S "$source" -B "$work/build-old-name" -G Ninja -DKVEX_ONVIF_SDK="$sdk" \
    -DKVEX_BUILD_EXAMPLES=OFF >"$work/configure-old-name.log" 2>&1 \
    || { cat "$work/configure-old-name.log"; exit 1; }
grep -q "the stand-in is not built" "$work/configure-old-name.log" \
    || { echo "FAILED: the configure did not take the former name KVEX_ONVIF_SDK"; exit 1; }
grep -q "KVEX_ONVIF_SDK is deprecated: use KVEX_VENDOR_ONVIFSDK" "$work/configure-old-name.log" \
    || { echo "FAILED: no deprecation message for KVEX_ONVIF_SDK"; exit 1; }
if grep -q -- '-Werror' "$work/build/build.ninja"; then
    echo "FAILED: a plain configure turns warnings into errors"
    exit 1
fi
"$cmake" --build "$work/build" >"$work/build.log" || { tail -n 30 "$work/build.log"; exit 1; }
"$cmake" --install "$work/build" --prefix "$prefix" >"$work/install.log"
sed "s|$prefix|<prefix>|" "$work/install.log"

if find "$prefix" -iname '*OnvifSDK*' | grep .; then
    echo "FAILED: an OnvifSDK was installed"
    exit 1
fi
library=$(find "$prefix" -name libKvexOnvif.so)
case "$library" in
    "$prefix"/lib*/kvex/libKvexOnvif.so) ;;
    *) echo "FAILED: libKvexOnvif.so not in a plugin folder lib/kvex/: '$library'"; exit 1 ;;
esac

readelf -d "$library" | grep -q 'NEEDED.*\[libOnvifSDK\.so\]' \
    || { echo "FAILED: the installed library does not need libOnvifSDK.so"; exit 1; }

# A host that links the library needs the vendor's library where the linker
# looks for the library's own dependencies (-rpath-link), as on its build
# machine.
"$cmake" -S "$(dirname "$0")/consumer" -B "$work/consumer" -G Ninja \
    -DCMAKE_PREFIX_PATH="$prefix" -DWANT_VERSION="$version" \
    -DCMAKE_EXE_LINKER_FLAGS="-Wl,-rpath-link,$(dirname "$sdk")" >"$work/consumer.log" \
    || { cat "$work/consumer.log"; exit 1; }
"$cmake" --build "$work/consumer" >>"$work/consumer.log" || { cat "$work/consumer.log"; exit 1; }
# The vendor's library is found on the loader's path, as a host installs it.
LD_LIBRARY_PATH=$(dirname "$sdk") "$work/consumer/kvex-consumer"
# Linked through KvexOnvif::KvexOnvif: the library by its SONAME, found
# through the build RPATH CMake gives a host of an imported library.
readelf -d "$work/consumer/kvex-linked" | grep -q 'NEEDED.*\[libKvexOnvif\.so\]' \
    || { echo "FAILED: kvex-linked does not need libKvexOnvif.so"; exit 1; }
LD_LIBRARY_PATH=$(dirname "$sdk") "$work/consumer/kvex-linked"

# A request for another major version is refused.
if "$cmake" -S "$(dirname "$0")/consumer" -B "$work/consumer-2" -G Ninja \
       -DCMAKE_PREFIX_PATH="$prefix" -DWANT_VERSION=$(( ${version%%.*} + 1 )).0 >/dev/null 2>&1; then
    echo "FAILED: find_package(KvexOnvif $(( ${version%%.*} + 1 )).0) accepted version $version"
    exit 1
fi

export PKG_CONFIG_PATH=$(dirname "$library")/../pkgconfig
pc_version=$(pkg-config --modversion KvexOnvif)
pc_cflags=$(pkg-config --cflags KvexOnvif)
pc_library=$(pkg-config --variable=library KvexOnvif)
echo "pkg-config: version $pc_version, cflags $pc_cflags, library $pc_library"
[ "$pc_version" = "$version" ] || { echo "FAILED: pkg-config version"; exit 1; }
[ -f "$(echo "$pc_cflags" | sed 's/^-I//; s/ *$//')/KvexOnvif.h" ] \
    || { echo "FAILED: pkg-config --cflags names no folder with KvexOnvif.h"; exit 1; }
[ "$(realpath "$pc_library")" = "$(realpath "$library")" ] \
    || { echo "FAILED: pkg-config's library is not the installed one"; exit 1; }
echo "install and find_package(KvexOnvif): ok"
