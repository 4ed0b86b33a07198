#!/usr/bin/env bash
# Runs the command-line program on the file systems players keep games on, each made in an image
# file and mounted on a loop device: ext4, xfs, btrfs, NTFS (ntfs-3g) and exFAT (exfat-fuse).
# On each: install, verify, a same-size edit of a placed file with its times put back (which
# the uninstall must see and keep), uninstall, install again, an install and an uninstall killed
# halfway and finished by the next start's recovery; the game folder must end exactly as
# expected. On ext4 also a file system mounted inside the game folder, which a mod that places
# files there is refused for. A kind the machine cannot make or mount is skipped and said so.
#
#   sudo ./scripts/test-filesystems.sh [CLI]   (default: build/cli/varlock-tessel-cli; build it
#                                              first with ./scripts/build.sh)
#
# Exits non-zero on any mismatch. Needs root (loop devices, mounts).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cli="$(realpath -m "${1:-$root/build/cli/varlock-tessel-cli}")"

if [ "$(id -u)" -ne 0 ]; then
    echo "test-filesystems: run as root (it mounts image files on loop devices)" >&2
    exit 2
fi
if [ ! -x "$cli" ]; then
    echo "test-filesystems: no program at $cli; build it with ./scripts/build.sh first" >&2
    exit 2
fi
"$root/scripts/install-deps.sh" xfsprogs btrfs-progs ntfs-3g exfat-fuse exfatprogs zip

work="$(mktemp -d /tmp/vt-filesystems.XXXXXX)"
mounts=()
loops=()
cleanup() {
    local i
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
        umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}" 2>/dev/null || true
    done
    for loop in "${loops[@]}"; do
        losetup -d "$loop" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
kind=""
fail() {
    echo "FAIL [$kind]: $*" >&2
    failures=$((failures + 1))
}

# The program on the game folder; its output goes to the step's log.
run() {
    "$cli" --game-folder "$game" "$@" >>"$work/$kind.log" 2>&1
}
expect() { # expect STATUS command...: the program's exit status must be STATUS
    local want="$1"
    shift
    local got=0
    run "$@" || got=$?
    [ "$got" -eq "$want" ] || fail "'$*' exited $got, expected $want (see $kind.log)"
}

# Every entry of the game folder with its kind, and each file's content hash; the registry and
# its lock are the program's and change with every commit, and a ledger's file stamps (file
# numbers and change times) with every install.
listing() {
    (
        cd "$game"
        find . \( -name instmods.ini -o -name 'instmods.ini.*' \) -prune -o -type d -printf 'd %p\n' \
            -o -type f -printf 'f %p\n' -o -printf '? %p\n' | LC_ALL=C sort
        find . \( -name instmods.ini -o -name 'instmods.ini.*' \) -prune -o -type f -print |
            LC_ALL=C sort | while IFS= read -r file; do
            if [ "${file##*/}" = ledger.txt ]; then
                printf '%s  %s\n' "$(sed 's/\tstamp=[0-9,]*//' "$file" | sha256sum | cut -d' ' -f1)" "$file"
            else
                sha256sum "$file"
            fi
        done
    )
}
same_as() { # same_as FILE WHAT: the game folder is as the listing in FILE
    if ! diff -u "$1" <(listing) >"$work/$kind.diff"; then
        fail "$2: the game folder differs from what was expected:"
        cat "$work/$kind.diff" >&2
    fi
}

# The packages: a small mod, and a large one that takes long enough to be cut halfway.
make_packages() {
    local p="$work/packages"
    mkdir -p "$p/small" "$p/large"
    printf '[General]\r\nName=Small\r\nDescription=A small mod\r\nGame Version Required=1.0\r\n[Files]\r\na.dat=Data\r\nnew.dat=Data\r\nd.dat=Data\\Sub\r\n[HideFiles]\r\nb.dat=Data\r\n' \
        >"$p/small/mod.ini"
    printf 'mod a 0123456789\n' >"$p/small/a.dat"
    printf 'a new file\n' >"$p/small/new.dat"
    printf 'mod d\n' >"$p/small/d.dat"
    (cd "$p/small" && zip -q -X "$p/small.vlm" mod.ini a.dat new.dat d.dat)
    {
        printf '[General]\r\nName=Large\r\nDescription=A large mod\r\nGame Version Required=1.0\r\n[Files]\r\na.dat=Data\r\nc.dat=Data\r\n'
        for i in $(seq 1 400); do printf 'f%03d.dat=Data\r\n' "$i"; done
        printf 'big.dat=Data\r\n'
    } >"$p/large/mod.ini"
    printf 'large a\n' >"$p/large/a.dat"
    printf 'large c\n' >"$p/large/c.dat"
    for i in $(seq 1 400); do head -c 4096 /dev/urandom >"$p/large/$(printf 'f%03d.dat' "$i")"; done
    head -c $((48 << 20)) /dev/urandom >"$p/large/big.dat"
    (cd "$p/large" && zip -q -X -0 "$p/large.vlm" mod.ini ./*.dat)
}

# A small game folder.
make_game() {
    rm -rf "$game"
    mkdir -p "$game/Data/Sub"
    : >"$game/Varlock.exe"
    printf 'game a 0123456789\n' >"$game/Data/a.dat"
    printf 'game b\n' >"$game/Data/b.dat"
    printf 'game c\n' >"$game/Data/c.dat"
    printf 'game d\n' >"$game/Data/Sub/d.dat"
}

# Starts the program with the command, and kills it once it has written its journal and `delay`
# seconds more (or when it ends first); then the next start recovers.
kill_halfway() {
    local mod="$1" delay="$2"
    shift 2
    "$cli" --game-folder "$game" "$@" >>"$work/$kind.log" 2>&1 &
    local pid=$! waited=0
    while kill -0 "$pid" 2>/dev/null && [ ! -e "$game/InstalledMods/$mod/vtjournal.log" ] &&
        [ "$waited" -lt 3000 ]; do
        sleep 0.01
        waited=$((waited + 1))
    done
    sleep "$delay"
    if kill -9 "$pid" 2>/dev/null; then
        echo "  killed '$*' halfway" >>"$work/$kind.log"
        cuts=$((cuts + 1))
    else
        echo "  '$*' ended before the kill" >>"$work/$kind.log"
    fi
    wait "$pid" 2>/dev/null || true
    # The next start finishes or undoes it, whatever it says.
    run list || true
    [ ! -e "$game/InstalledMods/$mod/vtjournal.log" ] || fail "the journal of '$*' is left"
}

installed() { "$cli" --game-folder "$game" list 2>/dev/null | grep -qx "$1"; }

scenario() {
    game="$mnt/game"
    make_game
    expect 0 list
    listing >"$work/$kind.pristine"

    # Install and verify.
    expect 0 install "$work/packages/small.vlm" --yes
    [ "$(cat "$game/Data/a.dat")" = "mod a 0123456789" ] || fail "a.dat is not the mod's"
    [ "$(cat "$game/Data/a.dat.BAK")" = "game a 0123456789" ] || fail "a.dat.BAK is not the game's"
    expect 0 verify

    # A same-size edit of a placed file, its times put back as they were.
    touch -r "$game/Data/a.dat" "$work/times"
    printf 'edit a 0123456789\n' | dd of="$game/Data/a.dat" conv=notrunc status=none
    touch -r "$work/times" "$game/Data/a.dat"
    expect 1 verify
    grep -q "changed	Data/a.dat" "$work/$kind.log" || fail "verify does not report the edit"
    expect 0 uninstall Small --yes
    [ "$(cat "$game/Data/a.dat" 2>/dev/null)" = "edit a 0123456789" ] ||
        fail "the user's edit of a.dat did not survive the uninstall"
    [ "$(cat "$game/Data/a.dat.BAK" 2>/dev/null)" = "game a 0123456789" ] ||
        fail "a.dat.BAK did not stay beside the edited file"
    installed Small && fail "Small is still installed"
    # The user puts the game's file back: the folder is as before the first install.
    mv "$game/Data/a.dat.BAK" "$game/Data/a.dat"
    same_as "$work/$kind.pristine" "after the uninstall"

    # Install again, and uninstall.
    expect 0 install "$work/packages/small.vlm" --yes
    expect 0 verify
    listing >"$work/$kind.small"
    expect 0 uninstall Small --yes
    same_as "$work/$kind.pristine" "after the second uninstall"

    # A large install, and its uninstall, killed halfway: the next start finishes or undoes them.
    expect 0 install "$work/packages/small.vlm" --yes
    kill_halfway Large "$cut_delay" install "$work/packages/large.vlm" --yes
    if installed Large; then
        expect 0 verify Large
        kill_halfway Large 0 uninstall Large --yes
        installed Large && expect 0 uninstall Large --yes
    fi
    same_as "$work/$kind.small" "after the killed install and uninstall"
    expect 0 install "$work/packages/large.vlm" --yes
    kill_halfway Large 0 uninstall Large --yes
    installed Large && expect 0 uninstall Large --yes
    same_as "$work/$kind.small" "after the killed uninstall"
    expect 0 uninstall Small --yes
    same_as "$work/$kind.pristine" "at the end"
}

# A file system mounted inside the game folder: a mod that places files there is refused before
# any change, and the message names the mount point.
mount_inside() {
    game="$mnt/game"
    make_game
    mount -t tmpfs none "$game/Data" && mounts+=("$game/Data") || {
        echo "SKIP [$kind]: cannot mount tmpfs inside the game folder"
        return
    }
    printf 'game a 0123456789\n' >"$game/Data/a.dat"
    expect 0 list
    listing >"$work/$kind.inside"
    local got=0
    "$cli" --game-folder "$game" install "$work/packages/small.vlm" --yes >>"$work/$kind.log" \
        2>"$work/$kind.err" || got=$?
    [ "$got" -eq 1 ] || fail "an install across a mount exited $got, expected 1"
    grep -qF "mounted at $game/Data" "$work/$kind.err" || fail "the refusal does not name $game/Data"
    same_as "$work/$kind.inside" "after the refused install"
    umount "$game/Data" && unset 'mounts[${#mounts[@]}-1]'
}

# Makes and mounts a file system of the kind at $mnt; false (and why) when it cannot.
mount_kind() {
    local image="$work/$kind.img"
    truncate -s 400M "$image"
    mnt="$work/$kind"
    mkdir -p "$mnt"
    case "$kind" in
    ext4) mkfs.ext4 -q -F "$image" >/dev/null 2>&1 ;;
    xfs) mkfs.xfs -q -f "$image" >/dev/null 2>&1 ;;
    btrfs) mkfs.btrfs -q -f "$image" >/dev/null 2>&1 ;;
    ntfs-3g) mkfs.ntfs -q -F -f "$image" >/dev/null 2>&1 ;;
    exfat-fuse) mkfs.exfat "$image" >/dev/null 2>&1 ;;
    esac || {
        echo "SKIP [$kind]: cannot make the file system"
        return 1
    }
    local loop
    loop="$(losetup -f --show "$image" 2>/dev/null)" || {
        echo "SKIP [$kind]: no free loop device"
        return 1
    }
    loops+=("$loop")
    case "$kind" in
    ntfs-3g) ntfs-3g "$loop" "$mnt" ;;
    exfat-fuse) mount.exfat-fuse "$loop" "$mnt" >/dev/null 2>&1 ;;
    *) mount "$loop" "$mnt" ;;
    esac || {
        echo "SKIP [$kind]: cannot mount it"
        return 1
    }
    mounts+=("$mnt")
}

make_packages
start=$SECONDS
for kind in ext4 xfs btrfs ntfs-3g exfat-fuse; do
    mount_kind || continue
    before=$failures
    cuts=0
    case "$kind" in
    ntfs-3g | exfat-fuse) cut_delay=0.3 ;;
    *) cut_delay=0.05 ;;
    esac
    scenario
    [ "$kind" = ext4 ] && mount_inside
    if [ "$failures" -eq "$before" ]; then
        echo "ok   [$kind] ($cuts operations killed halfway)"
    else
        echo "FAIL [$kind] (log: kept in $kind.log)"
        cp "$work/$kind.log" "/tmp/vt-filesystems-$kind.log"
    fi
    umount "$mnt" && unset 'mounts[${#mounts[@]}-1]'
done
echo "test-filesystems: $((SECONDS - start)) s, $failures failure(s)"
[ "$failures" -eq 0 ]
