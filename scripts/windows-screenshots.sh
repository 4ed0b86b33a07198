#!/usr/bin/env bash
# Takes the Windows GUI's screenshots for docs/ under Wine on a virtual display (Xvfb): the main
# window (docs/windows-main.png), the install's confirmation (docs/windows-confirm.png) and the
# progress window (docs/windows-progress.png), each drawn by the window itself.
#
#   scripts/windows-screenshots.sh [BUILD_DIR]
#
# BUILD_DIR is a Windows build with its test programs (default: build-windows/out, made by
# scripts/test-windows.sh). Works in a Wine prefix and folders of its own, removed at the end.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build-windows/out}"
program="$out/win32app/win32_screenshots.exe"
[ -f "$program" ] || { echo "$0: no $program (build the Windows tests first)" >&2; exit 1; }
"$root/scripts/install-deps.sh" wine64 xvfb netpbm zip

work="$(mktemp -d /dev/shm/vt-shots.XXXXXX)"
xvfb_pid=""
on_exit() {
    if [[ -n $xvfb_pid ]]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap on_exit EXIT
winpath() { echo "Z:${1//\//\\}"; }

mkdir -p "$work/game/Data" "$work/shots" "$work/big/big"
printf 'exe' >"$work/game/Varlock.exe"
printf 'the game textures' >"$work/game/Data/textures.pak"
printf 'junk' >"$work/game/Data/old.tmp"
"$root/scripts/make-demo-packages.sh" "$work/packages" >/dev/null
# Many files, so that the progress window stays long enough to be taken.
{
    printf '[General]\r\nName=Terrain Detail\r\nDescription=Finer ground textures.\r\n'
    printf 'Game Version Required=1.0\r\n[Files]\r\n'
    for i in $(seq 1 1200); do printf 'big/ground%04d.dds=Data\\Terrain\r\n' "$i"; done
} >"$work/big/mod.ini"
for i in $(seq 1 1200); do head -c 16384 /dev/urandom >"$(printf '%s/big/big/ground%04d.dds' "$work" "$i")"; done
(cd "$work/big" && zip -q -0 -r ../terrain.vlm mod.ini big)

display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
    display=$((display + 1))
done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display" WINEPREFIX="$work/prefix" WINEDEBUG=-all \
    WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wine="$(command -v wine64 || echo /usr/lib/wine/wine64)"
"$wine" "$(winpath "$program")" "$(winpath "$work/shots")" "$(winpath "$work/game")" \
    "$(winpath "$work/terrain.vlm")" "$(winpath "$work/packages/hd-texture-pack.vlm")"
"$(command -v wineserver || echo /usr/lib/wine/wineserver64)" -w
for shot in "$work/shots"/*.bmp; do
    name="$(basename "$shot" .bmp)"
    bmptopnm "$shot" 2>/dev/null | pnmtopng >"$root/docs/$name.png" 2>/dev/null
    echo "docs/$name.png"
done
