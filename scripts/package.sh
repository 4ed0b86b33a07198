#!/usr/bin/env bash
# Builds the Debian package of Varlock Tessel:
#
#   scripts/package.sh          installs what is missing, builds with Debian's compiler flags
#                               (scripts/debian-flags.sh) into build/package/build and writes
#                               build/package/varlock-tessel_VERSION_ARCH.deb
#   scripts/package.sh --build DIR
#                               the same from the build in DIR, configured with the GUI (and, for
#                               the package Debian would make, with those flags): its programs
#                               are brought up to date, not built again; the package goes to
#                               DIR/package/
#   scripts/package.sh --check  (after either) then checks the package: desktop-file-validate,
#                               appstreamcli validate, the mime type, lintian (no errors), and the
#                               programs and manual pages unpacked into a scratch root
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
usage() { echo "usage: $0 [--build DIR] [--check]" >&2; exit 2; }
out="$root/build/package"
tree=""
check=false
while [ $# -gt 0 ]; do
    case "$1" in
        --check) check=true ;;
        --build) [ $# -ge 2 ] || usage; tree="$(cd "$2" && pwd)"; out="$tree/package"; shift ;;
        *) usage ;;
    esac
    shift
done

"$root/scripts/install-deps.sh" dpkg-dev fakeroot file help2man gzip man-db \
    desktop-file-utils appstream shared-mime-info lintian

if [ -z "$tree" ]; then
    tree="$out/build"
    flags_text="$("$root/scripts/debian-flags.sh")"
    mapfile -t flags <<<"$flags_text"
    cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=None -DVT_BUILD_GUI=ON \
        -DVT_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr "${flags[@]}" >/dev/null
elif ! grep -q '^VT_BUILD_GUI:BOOL=ON$' "$tree/CMakeCache.txt" 2>/dev/null; then
    echo "$tree is not a build configured with the GUI (VT_BUILD_GUI=ON)" >&2
    exit 1
else
    # Configured again, so that the tools just installed (help2man for the command line's
    # manual page) are found.
    cmake "$tree" >/dev/null
fi
cmake --build "$tree" --target varlock-tessel varlock-tessel-cli man_pages debian_changelog
rm -f "$out"/*.deb
(cd "$tree" && cpack -G DEB -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"
deb=$(ls "$out"/varlock-tessel_*.deb)
echo "wrote $deb"
$check || exit 0

echo "== package"
dpkg-deb --field "$deb" Package Version Architecture Section Depends
depends=$(dpkg-deb --field "$deb" Depends)
for library in libqt6widgets6 libzip4 libc6; do
    [[ $depends == *"$library"* ]] || { echo "Depends lacks $library" >&2; exit 1; }
done

scratch="$out/root"
rm -rf "$scratch"
dpkg-deb -x "$deb" "$scratch"
share="$scratch/usr/share"

echo "== desktop-file-validate"
desktop-file-validate "$share"/applications/*.desktop
echo "== appstreamcli validate"
appstreamcli validate --no-net "$share"/metainfo/*.metainfo.xml
echo "== mime type"
mime="$out/mime"
rm -rf "$mime"
mkdir -p "$mime/packages"
cp "$share"/mime/packages/*.xml "$mime/packages/"
XDG_DATA_DIRS="$out" update-mime-database "$mime"
grep -q 'sub-class-of type="application/zip"' "$mime/application/x-varlock-mod.xml"
grep -q '^application/x-varlock-mod:\*\.vlm$' "$mime/globs"
echo "application/x-varlock-mod: *.vlm, a kind of application/zip"
echo "== bash completion"
bash -n "$share/bash-completion/completions/varlock-tessel-cli"
echo "syntax ok"
echo "== documentation"
for doc in README.md docs/mod-packages.md docs/main-window.png; do
    test -f "$share/doc/varlock-tessel/$doc" || { echo "missing: /usr/share/doc/varlock-tessel/$doc" >&2; exit 1; }
done
echo "README.md and docs/mod-packages.md in /usr/share/doc/varlock-tessel"
echo "== lintian"
lintian --fail-on error --display-info "$deb"
echo "no errors"

echo "== the unpacked programs"
"$scratch/usr/bin/varlock-tessel-cli" --version
QT_QPA_PLATFORM=offscreen "$scratch/usr/bin/varlock-tessel" --version 2>/dev/null
for page in varlock-tessel varlock-tessel-cli; do
    text=$(MANWIDTH=80 man -l "$share/man/man1/$page.1.gz" 2>&1) || true
    [[ $text == *NAME*"$page"*SYNOPSIS* || $text == *NAME*"$page"*DESCRIPTION* ]] ||
        { echo "manual page of $page not readable:" >&2; echo "$text" >&2; exit 1; }
    echo "man -l $page.1.gz: $(echo "$text" | sed -n '4p' | sed 's/^ *//')"
done
echo "package checks passed"
