#!/usr/bin/env bash
# Cross-builds the core, the command-line program and their test suites for Windows with
# mingw-w64, runs the suites under Wine and makes a round trip with the command-line program in a
# game folder given as a Windows path. Everything comes from Debian packages: libzip is built for
# the target from Debian's source package, GoogleTest from the sources in the googletest package.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${WINDOWS_BUILD_DIR:-$root/build-windows}"
deps="$build/deps"

"$root/scripts/install-deps.sh" g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 googletest \
    dpkg-dev libxxhash-dev zip

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi

# libzip's source package: the deb-src lines of the machine's Debian suite, when none are there.
if ! apt-cache showsrc libzip 2>/dev/null | grep -q '^Package: libzip'; then
    . /etc/os-release
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s %s-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
        "$VERSION_CODENAME" "$VERSION_CODENAME" |
        "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/varlock-tessel-src.sources >/dev/null
    "${sudo_cmd[@]}" apt-get update -q
fi

if [ ! -f "$deps/lib/libzip.a" ]; then
    rm -rf "$build/libzip-src" "$build/libzip-build"
    mkdir -p "$build/libzip-src"
    (cd "$build/libzip-src" && apt-get source -q libzip >/dev/null 2>&1)
    src="$(find "$build/libzip-src" -mindepth 1 -maxdepth 1 -type d -name 'libzip-*' | head -n1)"
    # Only the library: no tools, tests, examples or manuals, and no optional codecs or crypto.
    cmake -S "$src" -B "$build/libzip-build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$deps" -DBUILD_SHARED_LIBS=OFF -DBUILD_TOOLS=OFF \
        -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF -DENABLE_COMMONCRYPTO=OFF \
        -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
        -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF >/dev/null
    cmake --build "$build/libzip-build" -j2 >/dev/null
    cmake --install "$build/libzip-build" >/dev/null
fi
# xxHash is used header-only (XXH_INLINE_ALL): the header of Debian's libxxhash-dev.
mkdir -p "$deps/include"
cp /usr/include/xxhash.h "$deps/include/"

cmake -S "$root" -B "$build/out" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DVT_BUILD_GUI=OFF -DVT_WINDOWS_DEPS="$deps" >/dev/null
cmake --build "$build/out" -j2

wine="$(command -v wine64 || echo /usr/lib/wine/wine64)"
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
failed=0
for suite in "$build"/out/tests/test_*.exe; do
    echo "== $(basename "$suite") (Wine)"
    "$wine" "$suite" --gtest_brief=1 || failed=1
done

# A round trip with the command-line program in a game folder named with backslashes.
trip="$build/round-trip"
rm -rf "$trip"
mkdir -p "$trip/game/Data/Textures" "$trip/package"
printf 'sky' >"$trip/game/Data/Textures/Sky.pak"
printf 'junk' >"$trip/game/Data/Old.TMP"
printf 'exe' >"$trip/game/Varlock.exe"
printf '[General]\r\nName=Round Trip\r\nDescription=Replaces, creates and hides\r\nGame Version Required=1.0\r\n[Files]\r\nsky.pak=data\\TEXTURES\r\nnew.txt=DATA\\New\r\n[HideFiles]\r\n*.tmp=data\r\n' \
    >"$trip/package/mod.ini"
printf 'new sky' >"$trip/package/sky.pak"
printf 'brand new' >"$trip/package/new.txt"
(cd "$trip/package" && zip -q ../trip.vlm mod.ini sky.pak new.txt)
cli=("$wine" "$build/out/cli/varlock-tessel-cli.exe" --game-folder "Z:${trip//\//\\}\\game")
"${cli[@]}" list >/dev/null # the program's own folders, made at the first start
# The registry is written at the first install and stays; everything else must end as it was.
snapshot() { (cd "$trip/game" && find . -type f ! -name instmods.ini -exec sha256sum {} + | sort; find . -type d | sort); }
before="$(snapshot)"
if "${cli[@]}" install "Z:${trip//\//\\}\\trip.vlm" --yes && "${cli[@]}" uninstall "Round Trip" --yes; then
    after="$(snapshot)"
    if [ "$before" != "$after" ]; then
        echo "round trip: the game folder changed" >&2
        failed=1
    fi
else
    echo "round trip: install or uninstall failed" >&2
    failed=1
fi
exit $failed
