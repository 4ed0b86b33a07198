#!/usr/bin/env bash
# Configures and builds everything into build/ (or the folder given in BUILD_DIR).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" -DVT_BUILD_GUI=ON "$@" >/dev/null
cmake --build "$build"
