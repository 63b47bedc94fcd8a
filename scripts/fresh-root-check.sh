#!/usr/bin/env bash
# The README's two commands on a fresh Debian 12 machine: each in a clean
# Debian root made with mmdebstrap (the host's apt sources and apt
# configuration, so that it reaches the same archive), on a copy of this
# checkout (its tracked files and any new ones not ignored):
#
#   demo   scripts/demo.sh --duration 12 must end "Result: OK" with status 0,
#          then scripts/demo.sh --onvif --duration 6 likewise;
#   tests  scripts/install-deps.sh (apt and npm), then scripts/build-qt-mingw.sh (the host's
#          finished Qt cache is lent read-only, so it is reused, not built)
#          and a configure (no build) of every configure preset: a package
#          the tests need and the script does not install fails here.
#
# Usage: scripts/fresh-root-check.sh [demo|tests]...   (default: both)
# Needs root, mmdebstrap and mount namespaces; where a root cannot be made it
# says why and exits 0 (skipped). KVEX_FRESH_ROOT_KEEP=1 keeps the roots.
set -euo pipefail
cd "$(dirname "$0")/.."
checkout=$(pwd)

checks=("$@")
[ ${#checks[@]} -gt 0 ] || checks=(demo tests)

skip() { echo "==== fresh root: skipped: $*"; exit 0; }
[ "$(id -u)" -eq 0 ] || skip "needs root (mmdebstrap --mode=root, chroot)"
command -v mmdebstrap > /dev/null || skip "mmdebstrap is not installed (scripts/packages/tests.txt)"
unshare --mount true 2> /dev/null || skip "no mount namespace can be made here"

work=$(mktemp -d "${TMPDIR:-/tmp}/kvex-fresh-root.XXXXXX")
cleanup() {
  [ "${KVEX_FRESH_ROOT_KEEP:-0}" = 1 ] && { echo "==== fresh root: kept in $work"; return; }
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

# The host's active apt sources, each handed to mmdebstrap as a mirror
# (it copies them into the root), and its apt configuration; make_root adds
# the rest of what the registries are reached with.
sources=()
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] && grep -qE '^[[:space:]]*(deb|Types:)' "$f" && sources+=("$f")
done
[ ${#sources[@]} -gt 0 ] || skip "the host has no apt sources to lend"
aptopts=()
for f in /etc/apt/apt.conf.d/*; do
  [ -f "$f" ] && aptopts+=(--aptopt="$f")
done

# make_root NAME: a clean bookworm root with apt, and the checkout at /src.
make_root() {
  local root=$work/$1
  echo "==== fresh root $1: mmdebstrap"
  mmdebstrap --quiet --mode=root --variant=apt --skip=cleanup/apt/lists \
    "${aptopts[@]}" bookworm "$root" "${sources[@]}"
  mkdir -p "$root/src"
  git -C "$checkout" ls-files -z --cached --others --exclude-standard \
    | (cd "$checkout" && tar --null --no-recursion -T - -cf - 2>/dev/null) | tar -xf - -C "$root/src"
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"
  # The machine's own certificate authorities and npm configuration, which
  # the registries are reached through (update-ca-certificates takes the
  # authorities in when the root installs ca-certificates).
  if [ -d /usr/local/share/ca-certificates ]; then
    mkdir -p "$root/usr/local/share/ca-certificates"
    cp -a /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/"
  fi
  [ ! -f /etc/npmrc ] || cp /etc/npmrc "$root/etc/npmrc"
}

# in_root NAME COMMAND...: COMMAND as root inside the root, in a mount
# namespace of its own (/proc, /dev, /sys and a fresh /tmp; with
# KVEX_FRESH_ROOT_LEND=DIR:TARGET, DIR read-only at TARGET), with a clean
# environment.
in_root() {
  local root=$work/$1
  shift
  unshare --mount --fork /bin/sh -c '
    root=$0
    mount --make-rprivate /
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount --rbind /sys "$root/sys"
    mount -t tmpfs tmpfs "$root/tmp"
    if [ -n "${KVEX_FRESH_ROOT_LEND:-}" ]; then
      mkdir -p "$root${KVEX_FRESH_ROOT_LEND#*:}"
      mount --bind "${KVEX_FRESH_ROOT_LEND%%:*}" "$root${KVEX_FRESH_ROOT_LEND#*:}"
      mount -o remount,bind,ro "$root${KVEX_FRESH_ROOT_LEND#*:}"
    fi
    exec chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      HOME=/root LANG=C.UTF-8 TERM=dumb "$@"
  ' "$root" "$@"
}

# expect_ok LOG: the run's last "Result:" line is "Result: OK".
expect_ok() {
  local result
  result=$(grep -E '^Result: ' "$1" | tail -n 1 || true)
  [ "$result" = "Result: OK" ] || { echo "==== fresh root: FAILED: last result line '${result}' (log $1)"; return 1; }
}

check_demo() {
  make_root demo
  local step
  for step in "scripts/demo.sh --duration 12" "scripts/demo.sh --onvif --duration 6"; do
    echo "==== fresh root demo: $step"
    if ! in_root demo /bin/bash -c "cd /src && $step" < /dev/null > "$work/demo.log" 2>&1; then
      tail -n 40 "$work/demo.log"
      echo "==== fresh root: FAILED: '$step' exited non-zero in a clean root"
      return 1
    fi
    expect_ok "$work/demo.log" || { tail -n 40 "$work/demo.log"; return 1; }
    grep -E '^Result: ' "$work/demo.log" | tail -n 1
  done
}

check_tests() {
  make_root tests
  local qt=${KVEX_QT_MINGW_DIR:-${KVEX_CACHE_DIR:-$HOME/.cache/kvex}/qt5-mingw-i686-kvex}
  local lend=""
  [ -f "$qt/.kvex-qt-mingw-stamp" ] && lend="$qt:/root/.cache/kvex/qt5-mingw-i686-kvex"
  [ -n "$lend" ] || echo "==== fresh root tests: no finished Qt for MinGW on the host: it is built in the root"
  echo "==== fresh root tests: install step, then a configure of every preset"
  # shellcheck disable=SC2016 # expanded inside the root
  if ! KVEX_FRESH_ROOT_LEND=$lend in_root tests /bin/bash -c '
      set -e
      cd /src
      scripts/install-deps.sh
      scripts/build-qt-mingw.sh
      presets=$(cmake --list-presets | sed -n "s/^  \"\([^\"]*\)\".*/\1/p")
      [ -n "$presets" ]
      for preset in $presets; do
        echo "==== configure $preset"
        cmake --preset "$preset" > "/tmp/configure-$preset.log" 2>&1 \
          || { cat "/tmp/configure-$preset.log"; echo "configure $preset failed"; exit 1; }
      done
      echo "configured:" $presets' < /dev/null > "$work/tests.log" 2>&1; then
    tail -n 60 "$work/tests.log"
    echo "==== fresh root: FAILED: the test command's set-up or a configure failed in a clean root"
    return 1
  fi
  tail -n 1 "$work/tests.log"
}

for check in "${checks[@]}"; do
  start=$SECONDS
  case "$check" in
    demo) check_demo ;;
    tests) check_tests ;;
    *) echo "unknown check '$check' (demo, tests)"; exit 2 ;;
  esac
  echo "==== time: fresh root ${check}: $((SECONDS - start)) s"
done
echo "==== fresh root: ${checks[*]}: passed"
