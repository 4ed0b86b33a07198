#!/usr/bin/env bash
# Builds sample mod packages for a demo game folder, so that a new user can install and
# uninstall at once:
#
#   scripts/make-demo-packages.sh DIR
#
# Writes into DIR (which is created when missing):
#   hd-texture-pack.vlm  banner; replaces Data/textures.pak (kept as Data/textures.pak.BAK)
#   hd-texture-pack-2.vlm  its version 2.0: installed over version 1.0, it updates it in its place,
#                        with new textures and a folder of its own (Data/Textures)
#   quiet-start.vlm      no banner; hides every Data/*.tmp file in the backup store
#   night-sky.vlm        banner; adds Data/sky.dds and claims it for its sole use
#   aurora-sky.vlm       claims Data/sky.dds too, so it is refused while Night Sky is installed
# The game folder itself (Varlock.exe, Data/textures.pak, Data/old.tmp) is made by the caller.
set -euo pipefail

if [[ $# -ne 1 ]]; then
    echo "usage: $0 DIR" >&2
    exit 2
fi
command -v zip >/dev/null || { echo "$0: the zip program is needed (apt-get install zip)" >&2; exit 1; }

mkdir -p "$1"
out_dir=$(cd "$1" && pwd)
banners=$(cd "$(dirname "$0")/../resources/demo" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# package FILE: zips the staging folder $work/FILE into DIR/FILE.
package() {
    local file=$1
    rm -f "$out_dir/$file"
    (cd "$work/$file" && zip -q -X -D -r "$out_dir/$file" .)
    echo "wrote $out_dir/$file"
}

# stage FILE: a fresh staging folder; mod.ini is written from the remaining arguments, one line
# each, with CR LF line ends as on Windows.
stage() {
    local file=$1
    shift
    mkdir -p "$work/$file"
    printf '%s\r\n' "$@" >"$work/$file/mod.ini"
}

stage hd-texture-pack.vlm \
    "[General]" \
    "Name=HD Texture Pack" \
    "Version=1.0" \
    "Description=Sharper stone, wood and cloth for every level. Replaces Data\\textures.pak; the original is kept as textures.pak.BAK and comes back when you uninstall." \
    "Game Version Required=4.0" \
    "" \
    "[Files]" \
    "textures/textures.pak=Data"
mkdir -p "$work/hd-texture-pack.vlm/textures"
printf 'HD TEXTURES (demo payload)\n' >"$work/hd-texture-pack.vlm/textures/textures.pak"
cp "$banners/hd-textures.bmp" "$work/hd-texture-pack.vlm/banner.bmp"
package hd-texture-pack.vlm

stage hd-texture-pack-2.vlm \
    "[General]" \
    "Name=HD Texture Pack" \
    "Version=2.0" \
    "Description=Sharper stone, wood and cloth for every level, now with detail maps in a folder of their own. Installed over version 1.0, it updates it in its place." \
    "Game Version Required=4.0" \
    "" \
    "[Files]" \
    "textures/textures.pak=Data" \
    "textures/detail.pak=Data\\Textures"
mkdir -p "$work/hd-texture-pack-2.vlm/textures"
printf 'HD TEXTURES 2.0 (demo payload)\n' >"$work/hd-texture-pack-2.vlm/textures/textures.pak"
printf 'DETAIL MAPS (demo payload)\n' >"$work/hd-texture-pack-2.vlm/textures/detail.pak"
cp "$banners/hd-textures.bmp" "$work/hd-texture-pack-2.vlm/banner.bmp"
package hd-texture-pack-2.vlm

stage quiet-start.vlm \
    "[General]" \
    "Name=Quiet Start" \
    "Description=Hides the leftover temporary files of the Data folder (*.tmp) so that the game starts cleaner. They wait in the backup store and are put back when you uninstall. This mod has no banner: the one shown before stays." \
    "Game Version Required=4.0" \
    "" \
    "[HideFiles]" \
    "*.tmp=Data"
package quiet-start.vlm

stage night-sky.vlm \
    "[General]" \
    "Name=Night Sky" \
    "Description=A starry sky over Varlock. Adds Data\\sky.dds and claims it for its sole use: no other mod that claims the same file can be installed beside it (try Aurora Sky)." \
    "Game Version Required=4.0" \
    "" \
    "[Files]" \
    "sky.dds=Data" \
    "" \
    "[ExclusiveFiles]" \
    "Data\\sky.dds"
printf 'NIGHT SKY (demo payload)\n' >"$work/night-sky.vlm/sky.dds"
cp "$banners/night-sky.bmp" "$work/night-sky.vlm/banner.bmp"
package night-sky.vlm

stage aurora-sky.vlm \
    "[General]" \
    "Name=Aurora Sky" \
    "Description=Northern lights over Varlock. Claims Data\\sky.dds for its sole use as well, so it is refused while Night Sky is installed." \
    "Game Version Required=4.0" \
    "" \
    "[Files]" \
    "sky.dds=Data" \
    "" \
    "[ExclusiveFiles]" \
    "Data\\sky.dds"
printf 'AURORA SKY (demo payload)\n' >"$work/aurora-sky.vlm/sky.dds"
package aurora-sky.vlm
