# Sourced by the scripts that set a job up (demo.sh, install-deps.sh,
# build-qt-mingw.sh): the Debian packages of each job are named once, one a
# line, in scripts/packages/<list>.txt ('#' starts a comment; a name ending in
# ":i386" needs the i386 architecture, which is added before apt-get update).

kvex_packages_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../packages" && pwd)

# The packages of the named lists, one a line, in list order.
kvex_packages() {
    local list
    for list in "$@"; do
        [ -f "$kvex_packages_dir/$list.txt" ] || { echo "no package list '$list'" >&2; return 1; }
        sed -e 's/#.*//' -e 's/[[:space:]]//g' -e '/^$/d' "$kvex_packages_dir/$list.txt"
    done
}

# The packages of the named lists that dpkg does not have installed.
kvex_missing_packages() {
    local package
    kvex_packages "$@" | while read -r package; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" \
            || echo "$package"
    done
}

# Installs what is missing of the named lists (nothing to do: no apt-get at
# all). Runs apt-get as root, or through sudo.
kvex_install_packages() {
    local missing sudo=""
    missing=$(kvex_missing_packages "$@") || return 1
    [ -n "$missing" ] || return 0
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    if grep -q ':i386$' <<<"$missing" \
            && ! dpkg --print-foreign-architectures | grep -qx i386; then
        $sudo dpkg --add-architecture i386
    fi
    echo "==== installing" $missing
    $sudo apt-get update -q
    # shellcheck disable=SC2086 # one package a word
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends $missing
}
