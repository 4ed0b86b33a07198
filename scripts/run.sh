#!/usr/bin/env bash
# Installs what is missing, builds, and starts Varlock Tessel in a game folder: the one given,
# or a demo game folder (demo-game/, with sample mod packages) when none is given.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
# Only the program and what it needs: the test suites are built by scripts/test.sh.
"$root/scripts/build.sh" --target varlock-tessel

game="${1:-}"
if [ -z "$game" ]; then
    game="$root/demo-game"
    if [ ! -e "$game/Varlock.exe" ]; then
        mkdir -p "$game/Data"
        : > "$game/Varlock.exe"
        printf 'Varlock textures, as shipped with the game\n' > "$game/Data/textures.pak"
        printf 'cached shaders\n' > "$game/Data/old.tmp"
        printf 'Varlock settings\n' > "$game/settings.cfg"
    fi
    "$root/scripts/make-demo-packages.sh" "$game"
    echo "Demo game folder: $game (sample mod packages are in it)"
fi
cd "$game"
exec "${BUILD_DIR:-$root/build}/app/varlock-tessel"
