#!/usr/bin/env bash
# Configures and builds into build/ (or the folder given in BUILD_DIR): everything, or with
# "--target NAME..." only those targets and what they need. Other arguments go to the
# configuration.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
configure=()
targets=()
while [ $# -gt 0 ]; do
    if [ "$1" = --target ] && [ $# -gt 1 ]; then
        targets+=(--target "$2")
        shift 2
    else
        configure+=("$1")
        shift
    fi
done
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" -DVT_BUILD_GUI=ON "${configure[@]}" >/dev/null
cmake --build "$build" "${targets[@]}"
