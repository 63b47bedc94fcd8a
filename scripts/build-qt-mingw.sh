#!/usr/bin/env bash
# Builds Qt 5 Core and Network for i686-w64-mingw32 (posix threads) from
# Debian's own qtbase-opensource-src source package, into a cache folder
# outside the clone.
#
#   scripts/build-qt-mingw.sh            build, or reuse the cache if it is complete
#
# Environment:
#   KVEX_CACHE_DIR       cache root             (default: ~/.cache/kvex)
#   KVEX_QT_MINGW_DIR    Qt install prefix      (default: $KVEX_CACHE_DIR/qt5-mingw-i686-kvex)
#   KVEX_QT_MINGW_WORK   source/build work dir  (default: <prefix>-work)
#   KVEX_QT_MINGW_KEEP_WORK=1   keep the work dir (source, build) after a successful build
#
# This Qt is the one shipped beside KvexOnvif.dll, built so that it cannot
# clash with a host application's own Qt or MinGW runtime: its DLLs carry the
# library infix "Kvex" (Qt5CoreKvex.dll, Qt5NetworkKvex.dll), its symbols the
# namespace KvexQt, and libgcc, libstdc++ and winpthread are linked into them
# (what Qt's -static-runtime does, which its configure allows for static Qt
# builds only: see target_link_flags), so they import none of the MinGW
# runtime DLLs. The script checks that before it stamps the prefix.
#
# The prefix holds host tools (qmake, moc, rcc) that run on this machine,
# target libraries (Qt5CoreKvex.dll, libQt5CoreKvex.a) for 32-bit Windows, and
# licenses/ with Qt's licence texts and Debian's copyright file. A stamp file
# in the prefix records the source version and configure options; the build is
# skipped when the stamp matches. Only Debian's archive is used.
set -euo pipefail

cache_dir=${KVEX_CACHE_DIR:-$HOME/.cache/kvex}
prefix=${KVEX_QT_MINGW_DIR:-$cache_dir/qt5-mingw-i686-kvex}
work=${KVEX_QT_MINGW_WORK:-$prefix-work}
stamp=$prefix/.kvex-qt-mingw-stamp
jobs=${KVEX_QT_MINGW_JOBS:-$(nproc)}
infix=Kvex
qt_dlls=(Qt5Core$infix.dll Qt5Network$infix.dll)

configure_options=(
    -xplatform win32-g++
    -device-option CROSS_COMPILE=i686-w64-mingw32-
    -opensource -confirm-license
    -release -shared
    -qtlibinfix $infix -qtnamespace KvexQt
    -nomake examples -nomake tests
    -no-gui -no-widgets -no-dbus -no-opengl -no-icu -no-openssl
    -no-feature-sql -no-feature-xml -no-feature-testlib
    -no-feature-concurrent
    -qt-zlib -qt-pcre
)

# Linker flags for Qt's Windows DLLs and programs (not its host tools), added
# to the win32-g++ qmake.conf of the unpacked source (and so of the installed
# prefix): -static is what -static-runtime gives a static MinGW build of Qt.
target_link_flags="-static"

log() { printf '[build-qt-mingw] %s\n' "$*" >&2; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

stamp_text() {
    printf 'source=%s\noptions=%s\ntarget_link_flags=%s\n' "$1" "${configure_options[*]}" "$target_link_flags"
}

# A cached prefix is reused when its stamp names the same options (any source
# version of the package is accepted, so that a cache survives archive updates
# without a rebuild) and the libraries it promises are present.
cache_is_complete() {
    [ -f "$stamp" ] || return 1
    grep -qxF "options=${configure_options[*]}" "$stamp" || return 1
    grep -qxF "target_link_flags=$target_link_flags" "$stamp" || return 1
    install_is_complete
}

install_is_complete() {
    [ -x "$prefix/bin/moc" ] && [ -f "$prefix/lib/cmake/Qt5Core/Qt5CoreConfig.cmake" ] \
        && [ -f "$prefix/lib/cmake/Qt5Network/Qt5NetworkConfig.cmake" ] || return 1
    local dll
    for dll in "${qt_dlls[@]}"; do [ -f "$prefix/bin/$dll" ] || return 1; done
}

# The DLLs this prefix ships import nothing of the MinGW runtime and no Qt
# DLL without the infix.
imports_are_clean() {
    local dll bad
    for dll in "${qt_dlls[@]}"; do
        bad=$(i686-w64-mingw32-objdump -p "$prefix/bin/$dll" | awk '/DLL Name:/ { print $3 }' \
              | grep -iE '^(libstdc\+\+-6|libgcc_s_.*|libwinpthread-1|Qt5[A-Za-z]*)\.dll$' \
              | grep -v "$infix\.dll\$" || true)
        if [ -n "$bad" ]; then
            log "$dll imports $(echo $bad): not built with the infix and -static-runtime"
            return 1
        fi
    done
}

if cache_is_complete; then
    log "reusing $prefix ($(sed -n 's/^source=//p' "$stamp"))"
    echo "$prefix"
    exit 0
fi

# --- packages -----------------------------------------------------------------

# What this build needs: scripts/packages/qt-mingw.txt.
source "$(dirname "$0")/lib/packages.sh"
mapfile -t missing < <(kvex_missing_packages qt-mingw)

# deb-src beside the existing deb.debian.org entry. deb822 files get
# "deb-src" added to the Types of the stanza for deb.debian.org/debian;
# one-line files get a deb-src line copied from the deb line. Nothing is
# changed when a matching deb-src entry is already there.
have_deb_src() {
    grep -RqsE '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' \
        /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null
}

add_deb_src() {
    local f=/etc/apt/sources.list.d/debian.sources
    if [ -f "$f" ]; then
        log "adding deb-src to $f"
        local tmp
        tmp=$(mktemp)
        awk '
            function flush() {
                if (n == 0) return
                main = 0
                for (i = 1; i <= n; i++)
                    if (lines[i] ~ /^URIs:.*deb\.debian\.org\/debian\/?([[:space:]]|$)/) main = 1
                for (i = 1; i <= n; i++) {
                    if (main && lines[i] ~ /^Types:/ && lines[i] !~ /deb-src/)
                        lines[i] = lines[i] " deb-src"
                    print lines[i]
                }
                n = 0
            }
            /^[[:space:]]*$/ { flush(); print; next }
            { lines[++n] = $0 }
            END { flush() }
        ' "$f" >"$tmp"
        as_root install -m 0644 "$tmp" "$f"
        rm -f "$tmp"
    elif [ -f /etc/apt/sources.list ] && grep -qE '^deb[[:space:]].*deb\.debian\.org/debian[[:space:]]' /etc/apt/sources.list; then
        log "adding deb-src lines to /etc/apt/sources.list.d/kvex-deb-src.list"
        grep -E '^deb[[:space:]].*deb\.debian\.org/debian[[:space:]]' /etc/apt/sources.list \
            | sed 's/^deb[[:space:]]/deb-src /' \
            | as_root tee /etc/apt/sources.list.d/kvex-deb-src.list >/dev/null
    else
        log "no deb.debian.org entry found to add deb-src beside; add one by hand"
        exit 1
    fi
}

updated=0
if ! have_deb_src; then
    add_deb_src
    as_root apt-get update
    updated=1
fi
if [ ${#missing[@]} -gt 0 ]; then
    [ "$updated" -eq 1 ] || as_root apt-get update
    log "installing ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The posix-thread compilers, whatever the alternatives say: a wrapper dir
# first on PATH maps the plain names to the -posix variants.
wrappers=$work/posix-bin
mkdir -p "$wrappers"
for tool in gcc g++ c++ cpp; do
    real=/usr/bin/i686-w64-mingw32-$tool-posix
    [ -x "$real" ] && ln -sf "$real" "$wrappers/i686-w64-mingw32-$tool"
done
export PATH=$wrappers:$PATH
i686-w64-mingw32-g++ -v 2>&1 | grep -q 'Thread model: posix' \
    || { log "i686-w64-mingw32-g++ is not the posix-thread variant"; exit 1; }

# --- source -------------------------------------------------------------------

mkdir -p "$work/src"
cd "$work/src"
srcdir=$(find . -maxdepth 1 -type d -name 'qtbase-opensource-src-*' | head -n1)
if [ -z "$srcdir" ]; then
    log "fetching qtbase-opensource-src"
    apt-get source qtbase-opensource-src \
        || { as_root apt-get update && apt-get source qtbase-opensource-src; }
    srcdir=$(find . -maxdepth 1 -type d -name 'qtbase-opensource-src-*' | head -n1)
fi
[ -n "$srcdir" ] || { log "apt-get source produced no source tree"; exit 1; }
srcdir=$(cd "$srcdir" && pwd)
version=$(cd "$srcdir" && dpkg-parsechangelog -S Version)
log "source $srcdir ($version)"

# --- configure, build, install -------------------------------------------------

qmake_conf=$srcdir/mkspecs/win32-g++/qmake.conf
marker="# build-qt-mingw.sh: the MinGW runtime linked in"
grep -qxF "$marker" "$qmake_conf" \
    || printf '\n%s\nQMAKE_LFLAGS += %s\n' "$marker" "$target_link_flags" >>"$qmake_conf"

build=$work/build
rm -rf "$build"
mkdir -p "$build"
cd "$build"
export MAKEFLAGS=-j$jobs
log "configuring into $prefix"
"$srcdir/configure" -prefix "$prefix" "${configure_options[@]}"
log "building with $jobs jobs"
SECONDS=0
make
log "built in ${SECONDS} s"
rm -rf "$prefix"
make install

# The licence texts that go beside the shipped Qt DLLs: Qt's LGPL 3 (with the
# GPL 3 it builds on) and Debian's copyright file, which also covers the
# third-party code inside Qt Core (zlib, PCRE2, double-conversion, ...).
mkdir -p "$prefix/licenses"
for f in LICENSE.LGPL3 LICENSE.GPL3 LICENSE.GPL2; do
    [ -f "$srcdir/$f" ] && install -m 0644 "$srcdir/$f" "$prefix/licenses/Qt-$f"
done
install -m 0644 "$srcdir/debian/copyright" "$prefix/licenses/Qt-debian-copyright"
printf 'qtbase-opensource-src %s (Debian), configured with:\n%s\n' \
    "$version" "${configure_options[*]}" >"$prefix/licenses/Qt-SOURCE"

install_is_complete || { log "install incomplete: see $prefix"; exit 1; }
imports_are_clean || exit 1
stamp_text "$version" >"$stamp"
[ "${KVEX_QT_MINGW_KEEP_WORK:-0}" = 1 ] || rm -rf "$work"
log "done: $prefix"
echo "$prefix"
