#!/usr/bin/env bash
# Installs what is missing, builds, and starts Varlock Tessel in a game folder: the one given,
# or a demo game folder (demo-game/, with sample mod packages) when none is given.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

game="${1:-}"
if [ -z "$game" ]; then
    game="$root/demo-game"
    if [ ! -e "$game/Varlock.exe" ]; then
        mkdir -p "$game/Data/Textures" "$game/Data/Maps"
        : > "$game/Varlock.exe"
        printf 'Varlock sky texture, original\n' > "$game/Data/Textures/sky.pak"
        printf 'Varlock water texture, original\n' > "$game/Data/Textures/water.pak"
        printf 'Varlock intro movie, original\n' > "$game/Data/intro.bik"
        printf 'first map\n' > "$game/Data/Maps/harbour.map"
        printf 'cached shader 1\n' > "$game/Data/shader1.tmp"
        printf 'cached shader 2\n' > "$game/Data/shader2.tmp"
        printf 'Varlock settings\n' > "$game/settings.cfg"
    fi
    "$root/scripts/make-demo-packages.sh" "$game"
    echo "Demo game folder: $game (sample mod packages are in it)"
fi
cd "$game"
exec "${BUILD_DIR:-$root/build}/app/varlock-tessel"
