#!/usr/bin/env bash
# Prints, one a line, the CMake arguments that build with Debian's compiler flags and all
# hardening (the preprocessor's flags go with the compiler's): those the Debian package is built
# with (scripts/package.sh, and the test build of .ci/run that the package is made from).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" dpkg-dev >&2
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
echo "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
echo "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)"
