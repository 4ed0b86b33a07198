#!/usr/bin/env bash
# Cuts the power under the command-line program's install, update and uninstall, for real: the game
# folder lives on an ext4 image file mounted on a loop device; the program is started, killed
# with SIGKILL after a random delay, and the image file is copied at once while it is still
# mounted. The copy holds what had reached the loop device and nothing of what was still in the
# page cache, as a disk holds after a power cut. (The copy is not taken in one instant: what the
# kernel writes out while it is made, within the tens of milliseconds printed at the end, may
# land in it.) The copy is then checked by e2fsck, which replays ext4's journal as the next boot
# does, and mounted; the program is started once (`list`: its start-up recovery finishes or
# undoes the cut operation), and the game folder must be exactly as before the operation or
# exactly as after it: every folder, every file and its SHA-256. Nothing is left out but the
# stamps (file numbers and change times) in a ledger, which differ with every install; after an
# uninstall the reference is what a clean uninstall leaves.
#
# Each operation is cut N times (default 30): a fifth of the cuts as soon as the operation's
# journal appears, the others after a delay drawn from a seeded generator between 10% and 95%
# of the time from the journal's appearance to the end of an uncut run. Two uncut runs per
# operation check the method itself: one unmounted cleanly must end as after, one whose image is
# copied at once after the program exits must end as before or after.
#
#   sudo ./scripts/powerloss.sh [--cuts N] [--seed S] [--keep-images] [CLI]
#       CLI            the program (default: build/cli/varlock-tessel-cli; build it first with
#                      ./scripts/build.sh)
#       --cuts N       cuts per operation (default 30)
#       --seed S       seed of the delays (default 1)
#       --keep-images  keep the image of every cut that ends neither before nor after, as it was
#                      before the recovery, beside the logs
#
# Prints one line per cut and a table of the outcomes; the logs (what the program said at the
# cut and at the recovery, e2fsck's output, the differences) stay in /tmp/vt-powerloss-logs.*.
# Exits non-zero when any cut ends neither before nor after. Needs root (loop devices, mounts);
# not run in CI.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

cuts=30
seed=1
keep_images=0
cli=""
while [ $# -gt 0 ]; do
    case "$1" in
    --cuts) cuts="${2:?--cuts needs a number}"; shift 2 ;;
    --seed) seed="${2:?--seed needs a number}"; shift 2 ;;
    --keep-images) keep_images=1; shift ;;
    -h | --help) sed -n '2,/^set -euo/{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;;
    -*) echo "powerloss: unknown option $1" >&2; exit 2 ;;
    *) cli="$1"; shift ;;
    esac
done
cli="$(realpath -m "${cli:-$root/build/cli/varlock-tessel-cli}")"
[[ "$cuts" =~ ^[0-9]+$ ]] || { echo "powerloss: --cuts takes a number" >&2; exit 2; }
[[ "$seed" =~ ^[0-9]+$ ]] || { echo "powerloss: --seed takes a number" >&2; exit 2; }

if [ "$(id -u)" -ne 0 ]; then
    echo "powerloss: run as root (it mounts image files on loop devices)" >&2
    exit 2
fi
if [ ! -x "$cli" ]; then
    echo "powerloss: no program at $cli; build it with ./scripts/build.sh first" >&2
    exit 2
fi
"$root/scripts/install-deps.sh" e2fsprogs zip

# The images go to memory when there is room: copying them is then quick, and the copy taken at
# the cut is taken within a few milliseconds of the kill.
place=/tmp
for dir in /dev/shm /tmp; do
    if [ "$(stat -f -c %T "$dir" 2>/dev/null)" = tmpfs ] &&
        [ "$(df --output=avail -B1M "$dir" | tail -1)" -gt 2048 ]; then
        place="$dir"
        break
    fi
done
work="$(mktemp -d "$place/vt-powerloss.XXXXXX")"
logs="$(mktemp -d /tmp/vt-powerloss-logs.XXXXXX)"
declare -A loop_of=()
cleanup() {
    local dir
    for dir in "${!loop_of[@]}"; do
        umount "$dir" 2>/dev/null || umount -l "$dir" 2>/dev/null || true
        losetup -d "${loop_of[$dir]}" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

attach() { # attach IMAGE DIR: mounts the image on a loop device at DIR
    local loop
    mkdir -p "$2"
    loop="$(losetup -f --show "$1")"
    loop_of[$2]="$loop"
    mount -t ext4 "$loop" "$2"
}
detach() { # detach DIR
    umount "$1"
    losetup -d "${loop_of[$1]}"
    unset 'loop_of[$1]'
}

now_us() { local t="$EPOCHREALTIME"; echo $((10#${t/./})); }
seconds() { printf '%d.%03d' $(($1 / 1000000)) $(($1 % 1000000 / 1000)); }

mnt="$work/mnt"
game="$mnt/game"
mod=Cut

# The game: Varlock.exe and 5952 files in 96 folders. The mod replaces every other one, adds a
# new file to each folder (its line names the folder in other letter case), places a file in two
# new folders under each of the twelve top folders (the install makes them, the uninstall takes
# them away) and hides the .tmp files of a quarter of the folders.
make_game() {
    local g="$1" p="$2" pad n=0 d s f
    mkdir -p "$g" "$p"
    : >"$g/Varlock.exe"
    pad="$(head -c 1500 /dev/urandom | base64 -w 0)"
    {
        printf '[General]\r\nName=%s\r\nDescription=A mod to cut the power under\r\nGame Version Required=1.0\r\n[Files]\r\n' "$mod"
        for d in 01 02 03 04 05 06 07 08 09 10 11 12; do
            for s in 1 2 3 4 5 6 7 8; do
                mkdir -p "$g/Data/D$d/S$s"
                for _ in $(seq 1 60); do
                    n=$((n + 1))
                    printf -v f 'f%05d.dat' "$n"
                    printf 'game %s\n%s' "$f" "${pad:n%500:64 + n * 37 % 1000}" >"$g/Data/D$d/S$s/$f"
                    if [ $((n % 2)) -eq 0 ]; then
                        printf 'mod %s\n%s' "$f" "${pad:n%700:64 + n * 53 % 1000}" >"$p/$f"
                        printf '%s=Data\\D%s\\S%s\r\n' "$f" "$d" "$s"
                    fi
                done
                printf 'new %s %s\n' "$d" "$s" >"$p/n$d$s.dat"
                printf 'n%s%s.dat=data\\d%s\\s%s\r\n' "$d" "$s" "$d" "$s"
                printf 'hide %s %s\n' "$d" "$s" >"$g/Data/D$d/S$s/a$d$s.tmp"
                printf 'hide %s %s\n' "$d" "$s" >"$g/Data/D$d/S$s/b$d$s.tmp"
            done
            printf 'made %s\n' "$d" >"$p/m$d.dat"
            printf 'm%s.dat=Data\\D%s\\Made\\Deeper\r\n' "$d" "$d"
        done
        printf '[HideFiles]\r\n'
        for d in 01 02 03 04 05 06 07 08 09 10 11 12; do
            printf '*.tmp=Data\\D%s\\S2\r\n*.tmp=Data\\D%s\\S5\r\n' "$d" "$d"
        done
    } >"$p/mod.ini"
    (cd "$p" && zip -q -X "$work/cut.vlm" mod.ini ./*.dat)
}

# The mod's next version, from its package folder P into P2: every file whose number ends in 00
# or 50 has new bytes, those ending in 20 are gone, and each top folder gets a file in a new
# folder of its own.
make_update() {
    local p="$1" p2="$2" f d
    cp -a "$p" "$p2"
    for f in "$p2"/f*[05]0.dat; do
        printf 'next %s\n' "${f##*/}" >"$f"
    done
    rm -f "$p2"/f*20.dat
    for d in 01 02 03 04 05 06 07 08 09 10 11 12; do
        printf 'fresh %s\n' "$d" >"$p2/u$d.dat"
    done
    awk '$0 == "[HideFiles]\r" { for (d = 1; d <= 12; d++) printf "u%02d.dat=Data\\D%02d\\Fresh\r\n", d, d } { print }' \
        "$p/mod.ini" | sed '/^f[0-9]*20\.dat=/d' >"$p2/mod.ini"
    (cd "$p2" && zip -q -X "$work/cut2.vlm" mod.ini ./*.dat)
}

# Every entry below DIR, one a line: its kind and path, and a file's SHA-256 (a ledger's without
# its stamps).
manifest() {
    (
        cd "$1"
        find . -mindepth 1 ! -type f -printf '%y\t%p\n'
        find . -type f ! -name ledger.txt -print0 | xargs -0 -r -P 4 -n 512 sha256sum |
            sed 's/^\([0-9a-f]*\)  \(.*\)$/f\t\2\t\1/'
        find . -type f -name ledger.txt -print0 | while IFS= read -r -d '' f; do
            printf 'f\t%s\t%s\n' "$f" "$(sed 's/\tstamp=[0-9,]*//' "$f" | sha256sum | cut -d' ' -f1)"
        done
    ) | LC_ALL=C sort
}

# compare WANT GOT: "same", or the counts of the files (and other entries) whose content or kind
# differs, that are missing and that are extra, each with its first few paths.
compare() {
    awk -F'\t' '
        function show(what, n, list) { return n == 0 ? "" : sprintf("%s%d %s (%s%s)", out == "" ? "" : ", ", n, what, list, n > 3 ? ", ..." : "") }
        function add(list, n, path) { return n > 3 ? list : list (n > 1 ? " " : "") substr(path, 3) }
        NR == FNR { want[$2] = $1 " " $3; order[++count] = $2; next }
        !($2 in want) { extra = add(extra, ++ne, $2); next }
        want[$2] != $1 " " $3 { differ = add(differ, ++nd, $2); if ($3 == empty) ++nz }
        { seen[$2] = 1 }
        END {
            for (i = 1; i <= count; i++) if (!(order[i] in seen)) missing = add(missing, ++nm, order[i])
            out = show("differ", nd, differ); if (nz) out = out sprintf(" [%d of them empty]", nz); out = out show("missing", nm, missing); out = out show("extra", ne, extra)
            print out == "" ? "same" : out
        }' empty="$(sha256sum </dev/null | cut -d' ' -f1)" "$1" "$2"
}
changes() { # changes A B: how many paths differ between the two listings
    LC_ALL=C comm -3 "$1" "$2" | sed 's/^\t//' | cut -f2 | LC_ALL=C sort -u | wc -l
}

# A pause without starting a process: a read that times out on a pipe nobody writes to.
exec {nap_fd}<> <(:)
nap() { read -r -t "$1" -u "$nap_fd" _ || true; }

# Starts the operation on the image at $work/live.img (mounted at $mnt); kills it as soon as its
# journal appears (MODE journal), DELAY microseconds after that (delay), or not at all (none);
# and copies the image to $work/cut.img at once. Sets cut_at (µs from the start), journal_at (µs
# from the start to the journal's appearance, or empty), journal_seen (whether the journal was
# there at the cut), killed (whether the kill came before the program's end) and copy_us.
run_and_cut() {
    local mode="$1" delay="$2" out="$3" pid t0 t status=0
    local journal="$game/InstalledMods/$mod/vtjournal.log"
    journal_at=""
    t0=$(now_us)
    "$cli" --game-folder "$game" "${op_args[@]}" >"$out" 2>&1 &
    pid=$!
    if [ "$mode" = journal ]; then
        while [ ! -e "$journal" ] && kill -0 "$pid" 2>/dev/null; do :; done
    else
        while [ ! -e "$journal" ] && kill -0 "$pid" 2>/dev/null; do nap 0.001; done
    fi
    [ ! -e "$journal" ] || journal_at=$(($(now_us) - t0))
    case "$mode" in
    delay)
        t=$((t0 + journal_at + delay - $(now_us)))
        [ "$t" -le 0 ] || nap "$(printf '%d.%06d' $((t / 1000000)) $((t % 1000000)))"
        ;;
    none) wait "$pid" || status=$? ;;
    esac
    journal_seen=no
    [ ! -e "$journal" ] || journal_seen=yes
    exec {stderr}>&2 2>/dev/null # no "Killed" from the shell
    [ "$mode" = none ] || kill -9 "$pid" || true
    cut_at=$(($(now_us) - t0))
    cp --sparse=always "$work/live.img" "$work/cut.img"
    copy_us=$(($(now_us) - t0 - cut_at))
    [ "$mode" = none ] || wait "$pid" || status=$?
    exec 2>&$stderr {stderr}>&-
    killed=no
    [ "$status" -ne 137 ] || killed=yes
    echo "exit status $status" >>"$out"
}

# Recovers the image at $work/cut.img as the next start would and sets outcome (before, after or
# NEITHER), said (the program's first message), raw (in how many paths the cut image, before the
# recovery, differs from before and from after) and detail. Logs go to PREFIX.*.
recover() {
    local prefix="$1" rc=0 fsck=0 vs_before vs_after
    [ "$keep_images" -eq 0 ] || cp --sparse=always "$work/cut.img" "$work/kept.img"
    e2fsck -fy "$work/cut.img" >"$prefix.fsck" 2>&1 || fsck=$?
    [ "$fsck" -le 1 ] || echo "e2fsck exited $fsck" >>"$prefix.fsck"
    attach "$work/cut.img" "$mnt"
    manifest "$game" >"$prefix.raw"
    raw="$(changes "$ref_before" "$prefix.raw")/$(changes "$ref_after" "$prefix.raw")"
    "$cli" --game-folder "$game" list >"$prefix.recovery" 2>&1 || rc=$?
    echo "exit status $rc" >>"$prefix.recovery"
    manifest "$game" >"$prefix.final"
    detach "$mnt"
    said="$(grep -v -x -F "$mod" "$prefix.recovery" | grep -v '^exit status' | head -1 | cut -c1-90 || true)"
    [ "$rc" -eq 0 ] || said="(exit $rc) $said"
    [ "$fsck" -le 1 ] || said="(e2fsck $fsck) $said"
    vs_before="$(compare "$ref_before" "$prefix.final")"
    vs_after="$(compare "$ref_after" "$prefix.final")"
    printf 'against before: %s\nagainst after:  %s\n' "$vs_before" "$vs_after" >"$prefix.diff"
    detail=""
    if [ "$vs_before" = same ]; then
        outcome=before
    elif [ "$vs_after" = same ]; then
        outcome=after
    else
        outcome=NEITHER
        if [ "$(changes "$ref_before" "$prefix.final")" -le "$(changes "$ref_after" "$prefix.final")" ]; then
            detail="against before: $vs_before"
        else
            detail="against after: $vs_after"
        fi
        [ "$keep_images" -eq 0 ] || mv "$work/kept.img" "$prefix.img"
    fi
    rm -f "$work/kept.img"
}

fresh() { # fresh BASE: a copy of the base image, mounted at $mnt
    cp --sparse=always "$1" "$work/live.img"
    attach "$work/live.img" "$mnt"
}
drop_live() {
    detach "$mnt"
    rm -f "$work/live.img"
}

# The base images and the reference listings.
echo "powerloss: images in $work, logs in $logs"
truncate -s 256M "$work/pristine.img"
mkfs.ext4 -q -F "$work/pristine.img"
attach "$work/pristine.img" "$mnt"
make_game "$game" "$work/package"
make_update "$work/package" "$work/package2"
# The first start makes InstalledMods; the state before an install is the game after a start.
"$cli" --game-folder "$game" list >"$logs/first-start" 2>&1
manifest "$game" >"$logs/ref-pristine"
detach "$mnt"
echo "powerloss: $(grep -c '^f' "$logs/ref-pristine") files in the game," \
    "$(grep -c '=' "$work/package/mod.ini") lines in mod.ini"

# The journal's appearance and the end of an uncut OP, in µs from the start: the median of three
# runs, as other work on the machine can stretch a run.
declare -A journal_us=() total_us=()
reference() { # reference OP BASE RESULT FROM: runs OP uncut on BASE; the image after it is RESULT
    local i journals=() ends=()
    for i in 1 2 3; do
        fresh "$2"
        run_and_cut none 0 "$logs/$1-reference"
        grep -q '^exit status 0$' "$logs/$1-reference" || {
            echo "powerloss: the uncut $1 failed:" >&2
            cat "$logs/$1-reference" >&2
            exit 1
        }
        journals+=("${journal_at:-0}")
        ends+=("$cut_at")
        detach "$mnt"
        rm -f "$work/cut.img"
        if [ "$i" -eq 1 ]; then
            mv "$work/live.img" "$3"
        else
            rm -f "$work/live.img"
        fi
    done
    journal_us[$1]=$(printf '%s\n' "${journals[@]}" | sort -n | sed -n 2p)
    total_us[$1]=$(printf '%s\n' "${ends[@]}" | sort -n | sed -n 2p)
    attach "$3" "$mnt"
    manifest "$game" >"$logs/ref-$1"
    detach "$mnt"
    echo "powerloss: uncut $1 takes $(seconds "${total_us[$1]}") s, its journal appears at" \
        "$(seconds "${journal_us[$1]}") s, $(changes "$logs/ref-$4" "$logs/ref-$1") paths change"
}
set_op() {
    case "$1" in
    install) op_args=(install "$work/cut.vlm" --yes) ;;
    update) op_args=(install "$work/cut2.vlm" --yes) ;;
    uninstall) op_args=(uninstall "$mod" --yes) ;;
    esac
}
set_op install
reference install "$work/pristine.img" "$work/installed.img" pristine
set_op update
reference update "$work/installed.img" "$work/updated.img" install
set_op uninstall
reference uninstall "$work/installed.img" "$work/uninstalled.img" install

failures=0
# A clean uninstall leaves the registry and the InstalledMods folder, and nothing else.
left="$(compare <(grep -v -P '^.\t\./(instmods\.ini|InstalledMods)(\t|/|$)' "$logs/ref-pristine") \
    <(grep -v -P '^.\t\./(instmods\.ini|InstalledMods)(\t|/|$)' "$logs/ref-uninstall"))"
if [ "$left" != same ]; then
    echo "FAIL: a clean uninstall does not give the game back as it was: $left" >&2
    failures=$((failures + 1))
fi
echo "powerloss: a clean uninstall leaves $(grep -P '^.\t\./(instmods\.ini|InstalledMods)(\t|/|$)' \
    "$logs/ref-uninstall" | cut -f2 | tr '\n' ' ')"

RANDOM="$seed"
declare -A count=()
echo
echo "cut at: seconds from the start; journal: whether it was there at the cut; killed: whether the"
echo "program was still running; on disk: in how many paths the image differs at the cut from the"
echo "state before and after the operation; then the state after the recovery, and its first words"
printf '%-9s %3s  %-9s %6s %-7s %-6s %11s  %-7s  %s\n' operation cut how "cut at" journal killed "on disk" outcome \
    "recovery said"
cut_runs() { # cut_runs OP BASE BEFORE AFTER
    local op="$1" base="$2" i mode delay span prefix
    set_op "$op"
    ref_before="$3"
    ref_after="$4"
    span=$((total_us[$op] - journal_us[$op]))
    for ((i = 1; i <= cuts + 2; i++)); do
        prefix="$logs/$op-$(printf '%02d' "$i")"
        delay=0
        if [ "$i" -gt "$cuts" ]; then
            mode=none
        elif [ $((i % 5)) -eq 1 ]; then
            mode=journal
        else
            mode=delay
            delay=$((span * (100 + RANDOM % 851) / 1000))
        fi
        fresh "$base"
        run_and_cut "$mode" "$delay" "$prefix.cut"
        if [ "$i" -eq $((cuts + 2)) ]; then
            # The last uncut run is unmounted cleanly: its image is the state after a shutdown.
            detach "$mnt"
            mv "$work/live.img" "$work/cut.img"
            mode=unmounted
        else
            drop_live
        fi
        [ "$mode" != none ] || mode=finished
        recover "$prefix"
        rm -f "$work/cut.img"
        printf '%-9s %3d  %-9s %6s %-7s %-6s %11s  %-7s  %s\n' "$op" "$i" "$mode" \
            "$(seconds "$cut_at")" "$journal_seen" "$killed" "$raw" "$outcome" "$said"
        [ -z "$detail" ] || echo "          $detail"
        echo "$op $i $mode $(seconds "$cut_at") journal=$journal_seen killed=$killed copy=${copy_us}us on-disk=$raw $outcome $said" \
            >>"$logs/summary"
        case "$mode" in
        journal | delay)
            count[$op,cuts]=$((${count[$op,cuts]:-0} + 1))
            count[$op,$outcome]=$((${count[$op,$outcome]:-0} + 1))
            [ "$killed" = yes ] || count[$op,late]=$((${count[$op,late]:-0} + 1))
            count[$op,copy]=$((copy_us > ${count[$op,copy]:-0} ? copy_us : ${count[$op,copy]:-0}))
            ;;
        finished)
            [ "$outcome" != NEITHER ] || {
                echo "FAIL: the uncut $op, its image copied at once after it ended, ends $outcome" >&2
                failures=$((failures + 1))
            }
            count[$op,finished]=$outcome
            ;;
        unmounted)
            [ "$outcome" = after ] || {
                echo "FAIL: the uncut $op, unmounted cleanly, ends $outcome" >&2
                failures=$((failures + 1))
            }
            count[$op,unmounted]=$outcome
            ;;
        esac
    done
}
start=$SECONDS
cut_runs install "$work/pristine.img" "$logs/ref-pristine" "$logs/ref-install"
cut_runs update "$work/installed.img" "$logs/ref-install" "$logs/ref-update"
cut_runs uninstall "$work/installed.img" "$logs/ref-install" "$logs/ref-uninstall"

neither=0
printf '\n%-9s %5s %7s %6s %8s %9s %10s %10s\n' operation cuts before after NEITHER "ended" "uncut+cut" "uncut+umount"
for op in install update uninstall; do
    printf '%-9s %5d %7d %6d %8d %9d %10s %10s\n' "$op" "${count[$op,cuts]:-0}" "${count[$op,before]:-0}" \
        "${count[$op,after]:-0}" "${count[$op,NEITHER]:-0}" "${count[$op,late]:-0}" \
        "${count[$op,finished]}" "${count[$op,unmounted]}"
    neither=$((neither + ${count[$op,NEITHER]:-0}))
done
echo "(ended: the program had ended before the kill; uncut+cut: an uncut run whose image was copied"
echo " at once after it ended; uncut+umount: an uncut run unmounted cleanly)"
echo "powerloss: $((SECONDS - start)) s for the cuts, seed $seed; the longest copy after a kill took" \
    "$(seconds "$(printf '%s\n' "${count[install,copy]:-0}" "${count[update,copy]:-0}" "${count[uninstall,copy]:-0}" | sort -n | tail -1)") s;" \
    "logs in $logs"
[ "$neither" -eq 0 ] && [ "$failures" -eq 0 ]
