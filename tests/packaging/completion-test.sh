#!/usr/bin/env bash
# The bash completion of varlock-tessel-cli, run with small stand-ins for the functions of the
# bash-completion package: commands, options and installed mods' names (matched without regard
# to letter case, folders that need attention left out). Usage: completion-test.sh CLI
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cli="$1"
game="$(mktemp -d)"
trap 'rm -rf "$game"' EXIT
: > "$game/Varlock.exe"
mkdir -p "$game/InstalledMods/Better Swords" "$game/InstalledMods/Night Sky" "$game/InstalledMods/Stray"
printf '[General]\nName=Better Swords\n' > "$game/InstalledMods/Better Swords/mod.ini"
printf '[General]\nName=Night Sky\n' > "$game/InstalledMods/Night Sky/mod.ini"
printf 'x' > "$game/InstalledMods/Stray/ledger.txt"
printf '[InstalledMods]\nBetter Swords\nNight Sky\n' > "$game/instmods.ini"

_init_completion() {
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
    cur=${words[cword]}
    prev=${words[cword - 1]}
}
_filedir() { COMPREPLY=(FILES); }
dequote() { eval printf %s "$1" 2>/dev/null; }
source "$root/packaging/completion/varlock-tessel-cli"

failed=0
expect() { # expect "WANTED" WORD...: completes the last word of the line
    local wanted=$1
    shift
    COMP_WORDS=(varlock-tessel-cli --game-folder "$game" "$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _varlock_tessel_cli "$cli" || true
    local got="${COMPREPLY[*]:-}"
    if [[ $got != "$wanted" ]]; then
        echo "FAIL: $* -> [$got], wanted [$wanted]" >&2
        failed=1
    fi
}

expect "verify" ver
expect "--yes --dry-run" install --
expect "--yes --dry-run" uninstall --
expect "FILES" install ""
expect 'Better\ Swords' uninstall b
expect 'Better\ Swords' show BETTER
expect 'Night\ Sky' verify nI
expect 'Better\ Swords Night\ Sky' uninstall ""
expect "" uninstall Stray
exit $failed
