#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and UBSan into build-fuzz/ (or
# FUZZ_BUILD_DIR) and runs each for SECONDS (default 60) from its seeds. A target that finds a
# fault stops the script with a non-zero status after every target has run, naming the input
# that reproduces it.
#
#   scripts/fuzz.sh [SECONDS]              configures and builds build-fuzz/ (or FUZZ_BUILD_DIR)
#   scripts/fuzz.sh --build DIR [SECONDS]  uses the build in DIR as it is configured (with
#                                          VT_FUZZ=ON, e.g. the sanitizer build of .ci/run that
#                                          also runs the test suites); only its targets are built
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
configure=true
if [ "${1:-}" = "--build" ]; then
    [ $# -ge 2 ] || { echo "usage: $0 [--build DIR] [SECONDS]" >&2; exit 2; }
    build="$(cd "$2" && pwd)"
    configure=false
    shift 2
fi
seconds="${1:-60}"
targets=(general listline registry ledger journal banner archive launcher)

"$root/scripts/install-deps.sh" clang-14 libclang-rt-14-dev

if $configure; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=clang++-14 -DVT_FUZZ=ON -DVT_BUILD_GUI=OFF -DVT_BUILD_TESTS=OFF \
        >/dev/null
elif ! grep -q '^VT_FUZZ:BOOL=ON$' "$build/CMakeCache.txt" 2>/dev/null; then
    echo "$build is not a build configured with VT_FUZZ=ON" >&2
    exit 1
fi
cmake --build "$build" -j2 --target make_seeds "${targets[@]/#/fuzz_}"

# Working corpora and the targets' scratch folders live in a folder of our own, never in the
# repository; libFuzzer adds what it finds there.
base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work="$(mktemp -d "$base/vt-fuzz.XXXXXX")"
trap 'rm -rf "$work"' EXIT
findings="$build/findings"
mkdir -p "$findings"

failed=()
for target in "${targets[@]}"; do
    corpus="$work/corpus/$target"
    mkdir -p "$corpus" "$work/tmp"
    for seeds in "$root/fuzz/corpus/$target" "$root/fuzz/regressions/$target"; do
        if [ -d "$seeds" ]; then cp -r "$seeds/." "$corpus/"; fi
    done
    case "$target" in archive | banner) "$build/fuzz/make_seeds" "$target" "$corpus" ;; esac
    log="$findings/$target.log"
    rm -f "$findings/$target"-*
    set +e
    TMPDIR="$work/tmp" ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
        -dict="$root/fuzz/formats.dict" -artifact_prefix="$findings/$target-" \
        -print_final_stats=1 "$corpus" >"$log" 2>&1
    status=$?
    set -e
    # libFuzzer's last status line: executions, coverage (cov) and features (ft).
    summary="$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)"
    speed="$(grep -E '^stat::average_exec_per_sec' "$log" | awk '{print $2}' || true)"
    echo "fuzz_$target: ${summary:-no status line} (${speed:-?} exec/s)"
    if [ "$status" -ne 0 ]; then
        failed+=("$target")
        echo "fuzz_$target FOUND A FAULT (exit $status). The end of its log ($log):"
        tail -n 40 "$log"
        for input in "$findings/$target"-*; do
            [ -e "$input" ] || continue
            echo "Reproducer: $input"
            echo "  run it again:  $build/fuzz/fuzz_$target $input"
            echo "  once fixed, keep it: cp $input $root/fuzz/regressions/$target/"
        done
    fi
done

if [ ${#failed[@]} -ne 0 ]; then
    echo "Fuzzing found faults in: ${failed[*]}" >&2
    exit 1
fi
echo "Fuzzing found nothing in ${#targets[@]} targets, ${seconds} s each."
