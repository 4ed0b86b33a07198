#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Arguments go to the configuration
# (scripts/build.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$@"
# The suites' game folders live in memory when the machine offers it: every commit flushes the
# file system that holds them, which on a shared disk costs several times the test itself. The
# file systems players use are tried on their own images (scripts/test-filesystems.sh).
if [[ -z "${TMPDIR:-}" && -d /dev/shm && -w /dev/shm ]]; then
    export TMPDIR=/dev/shm
fi
ctest --test-dir "${BUILD_DIR:-$root/build}" --output-on-failure -j2
