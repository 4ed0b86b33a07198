#!/usr/bin/env bash
# Cross-builds the core, the command-line program, the GUI, the setup program and their test
# suites for Windows with mingw-w64, runs the suites under Wine, makes a round trip with the
# command-line program in a game folder given as a Windows path, and installs, runs and
# uninstalls the setup program's GUI under Wine on a virtual display. Everything comes from Debian packages: libzip is built for
# the target from Debian's source package, GoogleTest from the sources in the googletest package.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${WINDOWS_BUILD_DIR:-$root/build-windows}"
deps="$build/deps"
start=$SECONDS
step_start=$SECONDS
step() {
    echo "== $1 ($((SECONDS - step_start)) s)"
    step_start=$SECONDS
}

"$root/scripts/install-deps.sh" g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 googletest \
    dpkg-dev libxxhash-dev zip netpbm nsis xvfb xdotool x11-apps x11-utils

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
step "packages"

toolchain="$root/cmake/mingw-w64-x86_64.cmake"
if [ ! -f "$deps/lib/libzip.a" ]; then
    rm -rf "$build/libzip-src" "$build/libzip-build"
    mkdir -p "$build/libzip-src"
    (cd "$build/libzip-src" && apt-get source -q libzip >/dev/null 2>&1)
    src="$(find "$build/libzip-src" -mindepth 1 -maxdepth 1 -type d -name 'libzip-*' | head -n1)"
    # Only the library: no tools, tests, examples or manuals, and no optional codecs or crypto.
    cmake -S "$src" -B "$build/libzip-build" -G Ninja -Wno-dev \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$deps" -DBUILD_SHARED_LIBS=OFF -DBUILD_TOOLS=OFF \
        -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF -DENABLE_COMMONCRYPTO=OFF \
        -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
        -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF >/dev/null 2>&1
    cmake --build "$build/libzip-build" -j2 >/dev/null
    cmake --install "$build/libzip-build" >/dev/null
fi
# xxHash is used header-only (XXH_INLINE_ALL): the header of Debian's libxxhash-dev.
mkdir -p "$deps/include"
cp /usr/include/xxhash.h "$deps/include/"
step "libzip for Windows"

# -O1: the suites spend their time in the file system, not in the code, and the build is the
# larger part of this script's time.
cmake -S "$root" -B "$build/out" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="-O1" -DVT_BUILD_GUI=OFF \
    -DVT_WINDOWS_DEPS="$deps" >/dev/null
cmake --build "$build/out" -j2
step "cross build"

wine="$(command -v wine64 || echo /usr/lib/wine/wine64)"
# A private prefix, no display, no offer to install Wine's .NET or browser engine, and no menu
# entries or file types of the programs installed there on this machine's desktop.
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all \
    WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
"$wine" cmd /c exit >/dev/null 2>&1 || true
# A new prefix's registry reaches its files when its server ends.
"$(command -v wineserver || echo /usr/lib/wine/wineserver64)" -w 2>/dev/null || true
# The suites' game folders live in memory, as on Linux (scripts/test.sh): the prefix's
# temporary folder (the user's TEMP) is a link to a folder of this run in /dev/shm. Without the
# registry's word on it, they stay in the prefix.
# What the script leaves behind is removed when it ends: folders, and the virtual display.
cleanup=()
xvfb_pid=""
# shellcheck disable=SC2317 # run by the trap
on_exit() {
    if [[ -n $xvfb_pid ]]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    if ((${#cleanup[@]})); then rm -rf "${cleanup[@]}"; fi
}
trap on_exit EXIT
temp_win=""
if [[ -f "$WINEPREFIX/user.reg" ]]; then
    temp_win="$(sed -n 's/^"TEMP"="\(.*\)"$/\1/p' "$WINEPREFIX/user.reg" | head -n1)"
fi
if [[ $temp_win == [Cc]:\\* && -d /dev/shm && -w /dev/shm ]]; then
    temp_unix="$WINEPREFIX/drive_c/$(echo "${temp_win:4}" | sed 's/\\\\/\//g')"
    shm_temp="$(mktemp -d /dev/shm/vt-wine-temp.XXXXXX)"
    cleanup+=("$shm_temp")
    rm -rf "$temp_unix"
    ln -s "$shm_temp" "$temp_unix"
    echo "Wine's TEMP ($temp_win) is $shm_temp"
fi
step "Wine prefix"

failed=0
# The suites run side by side, each in folders of its own: the engine suite, the longest, in
# two halves (GoogleTest's shards), beside the others one after another.
run_suite() {
    "$wine" "$1" --gtest_brief=1 >"$2" 2>&1
}
engine="$build/out/tests/test_engine.exe"
shards=2
engine_pids=()
for ((shard = 0; shard < shards; ++shard)); do
    GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard \
        run_suite "$engine" "$build/test_engine-$shard.log" &
    engine_pids+=($!)
done
mapfile -t suites < <(find "$build/out/tests" -name 'test_*.exe' ! -name test_engine.exe | sort)
for suite in "${suites[@]}"; do
    run_suite "$suite" "$build/$(basename "$suite" .exe).log" || failed=1
done
for pid in "${engine_pids[@]}"; do
    wait "$pid" || failed=1
done
for suite in "${suites[@]}"; do
    echo "-- $(basename "$suite")"
    grep -v '^Running main()' "$build/$(basename "$suite" .exe).log" || true
done
for ((shard = 0; shard < shards; ++shard)); do
    echo "-- test_engine.exe, shard $((shard + 1)) of $shards"
    grep -v '^Running main()' "$build/test_engine-$shard.log" || true
done
step "test suites under Wine"

# A round trip with the command-line program in a game folder named with backslashes, through a
# package whose mod.ini names the game's folders in other letter cases: it replaces a file,
# places new ones, hides files by pattern and by name. verify checks the placed files, and after
# the uninstall every game file and folder is as before, byte for byte.
trip="$build/round-trip"
rm -rf "$trip"
mkdir -p "$trip/game/Data/Textures" "$trip/game/Data/Sounds" "$trip/package/tex"
printf 'the game sky' >"$trip/game/Data/Textures/Sky.pak"
printf 'old junk' >"$trip/game/Data/Old.TMP"
printf 'more junk' >"$trip/game/Data/second.tmp"
printf 'a sound' >"$trip/game/Data/Sounds/Wind.ogg"
printf 'exe' >"$trip/game/Varlock.exe"
printf '[General]\r\nName=Round Trip\r\nDescription=Replaces, creates and hides\r\nGame Version Required=1.0\r\n[Files]\r\ntex/sky.pak=data\\TEXTURES\r\nnew.txt=DATA\\textures\r\nextra.dat=\r\n[HideFiles]\r\n*.tmp=data\r\nwind.OGG=Data\\SOUNDS\r\n' \
    >"$trip/package/mod.ini"
printf 'the mod sky' >"$trip/package/tex/sky.pak"
printf 'brand new' >"$trip/package/new.txt"
printf 'extra' >"$trip/package/extra.dat"
(cd "$trip/package" && zip -q -r ../trip.vlm mod.ini tex new.txt extra.dat)
game_win="Z:${trip//\//\\}\\game"
package_win="Z:${trip//\//\\}\\trip.vlm"
cli() { "$wine" "$build/out/cli/varlock-tessel-cli.exe" --game-folder "$game_win" "$@"; }
# The registry is written at the first install and stays, as does the program's InstalledMods
# folder; everything else must end as it began.
snapshot() {
    (cd "$trip/game" && find . -path ./InstalledMods -prune -o -type f ! -name instmods.ini \
        -exec sha256sum {} + | sort && find . -path ./InstalledMods -prune -o -type d -print | sort)
}
before="$(snapshot)"
echo "\$ varlock-tessel-cli --game-folder $game_win install $package_win --yes"
if cli install "$package_win" --yes &&
    echo "\$ varlock-tessel-cli --game-folder $game_win verify" && cli verify &&
    [ "$(cat "$trip/game/Data/Textures/Sky.pak")" = "the mod sky" ] &&
    [ "$(cat "$trip/game/Data/Textures/new.txt")" = "brand new" ] &&
    [ ! -e "$trip/game/Data/Old.TMP" ] && [ ! -e "$trip/game/Data/Sounds/Wind.ogg" ] &&
    echo "\$ varlock-tessel-cli --game-folder $game_win uninstall \"round trip\" --yes" &&
    cli uninstall "round trip" --yes; then
    if [ "$before" != "$(snapshot)" ]; then
        echo "round trip: the game folder changed" >&2
        diff <(echo "$before") <(snapshot) >&2 || true
        failed=1
    else
        echo "round trip: the game folder is as it was"
    fi
else
    echo "round trip: install, verify or uninstall failed" >&2
    failed=1
fi
step "round trip"

# Rows that only the Linux side can set up: a Unix symbolic link in the game folder, which Wine
# shows as the file or folder it leads to, and names no Windows program can use, which Linux
# writes into a package as they are.
rows="$build/rows"
rm -rf "$rows"
mkdir -p "$rows"
winpath() { echo "Z:${1//\//\\}"; }
# Every entry below a folder, links as links (not followed), files with their hashes.
tree() {
    (cd "$1" && find . \( -path ./InstalledMods -o -name instmods.ini \) -prune -o -print |
        sort | while IFS= read -r f; do
            if [ -L "$f" ]; then
                echo "link $f -> $(readlink "$f")"
            elif [ -f "$f" ]; then
                echo "file $f $(sha256sum <"$f" | cut -c1-16)"
            else
                echo "folder $f"
            fi
        done)
}
# A package $rows/<name>.vlm: mod.ini with the [Files] lines given (backslash escapes read),
# and the files named after them, each holding its own name.
package() {
    local name="$1" lines="$2"
    shift 2
    mkdir -p "$rows/$name.src"
    printf '[General]\r\nName=%s\r\nDescription=A row\r\nGame Version Required=1.0\r\n[Files]\r\n%b' \
        "$name" "$lines" >"$rows/$name.src/mod.ini"
    for f in "$@"; do printf '%s' "$f" >"$rows/$name.src/$f"; done
    (cd "$rows/$name.src" && zip -q ../"$name".vlm mod.ini "$@")
}
# Runs the program on a game folder; its status in $row_status, its messages in $row_err.
row_cli() {
    local game="$1"
    shift
    row_status=0
    row_err="$("$wine" "$build/out/cli/varlock-tessel-cli.exe" --game-folder "$(winpath "$game")" \
        "$@" 2>&1 >/dev/null)" || row_status=$?
}
row_fail() {
    echo "row: $1" >&2
    failed=1
}

# A link to a folder outside: a mod that places a file through it is refused, and nothing
# outside changes. A link to a file outside, replaced by a mod: the file outside stays as it is.
game="$rows/link/game"
outside="$rows/link/outside"
mkdir -p "$game/Data" "$outside/folder"
printf 'exe' >"$game/Varlock.exe"
printf 'outside file' >"$outside/file.dat"
printf 'kept outside' >"$outside/folder/keep.txt"
ln -s "$outside/folder" "$game/Data/out"
ln -s "$outside/file.dat" "$game/Data/file.dat"
before_game="$(tree "$game")"
before_outside="$(tree "$outside")"
package through 'x.dat=Data\\out\r\n' x.dat
row_cli "$game" install "$(winpath "$rows/through.vlm")" --yes
echo "link to a folder outside: status $row_status: $row_err"
[ "$row_status" -eq 1 ] || row_fail "a file placed through a link to a folder outside was not refused"
[[ "$row_err" == *"Data\\out"* ]] || row_fail "the refusal does not name the link Data\\out"
package over 'file.dat=Data\r\n' file.dat
row_cli "$game" install "$(winpath "$rows/over.vlm")" --yes
echo "link to a file outside: status $row_status: $row_err"
if [ "$row_status" -eq 0 ]; then
    row_cli "$game" uninstall over --yes
    [ "$row_status" -eq 0 ] || row_fail "the mod over a link could not be uninstalled: $row_err"
fi
[ "$before_outside" = "$(tree "$outside")" ] || row_fail "the folder outside the game changed"
[ "$before_game" = "$(tree "$game")" ] || row_fail "the game folder with links changed"
step "links under Wine"

# Names no Windows program can use: device names with any extension, a dot or a blank at the
# end, the characters <>:"|?* and control characters. Each package is refused before any change.
game="$rows/names/game"
mkdir -p "$game/Data"
printf 'exe' >"$game/Varlock.exe"
before_game="$(tree "$game")"
n=0
for bad in con.txt NUL aux com1.dat lpt9 'ends.' 'ends ' 'a<b' 'a>b' 'a:b' 'a"b' 'a|b' 'a?b' \
    'a*b' $'a\001b'; do
    n=$((n + 1))
    package "name$n" "$bad=Data\r\n" "$bad"
    row_cli "$game" install "$(winpath "$rows/name$n.vlm")" --yes
    echo "name $(printf '%q' "$bad"): status $row_status: ${row_err%%$'\n'*}"
    [ "$row_status" -eq 1 ] && [ -n "$row_err" ] ||
        row_fail "a package holding $(printf '%q' "$bad") was not refused"
    [ "$before_game" = "$(tree "$game")" ] || {
        row_fail "the game folder changed for $(printf '%q' "$bad")"
        before_game="$(tree "$game")"
    }
done
step "unusable names"

. "$root/scripts/test-windows-gui.sh"
step "setup and GUI"
echo "== total $((SECONDS - start)) s"
exit $failed
