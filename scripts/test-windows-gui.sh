# shellcheck shell=bash
# The variables below come from the script that sources this one.
# shellcheck disable=SC2154,SC2034
# Sourced by scripts/test-windows.sh once the suites have run (it sets build, wine, root, failed,
# winpath and cleanup): the setup program installs silently into the Wine prefix; the installed
# GUI starts under a virtual display (Xvfb) on a demo game folder with a package named on its
# command line; its main window must show (its title, and a screenshot that is not blank); Enter
# in the confirmation installs the package, which the game folder must then hold; the uninstaller
# must then remove every file, shortcut and registry key of the program, and leave the game
# folder's mods alone. The screenshots stay in $build/gui/.

gui="$build/gui"
rm -rf "$gui"
mkdir -p "$gui/game/Data"
gui_fail() {
    echo "GUI: $1" >&2
    failed=1
}
wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver64)"
setup="$(find "$build/out" -maxdepth 1 -name 'varlock-tessel-setup-*.exe' | head -n1)"
install_dir="$WINEPREFIX/drive_c/Program Files/Varlock Tessel"
# The program's traces in the prefix: its folder, its shortcut, its registry keys.
traces() {
    [ -e "$install_dir" ] && echo "folder: $install_dir"
    find "$WINEPREFIX/drive_c" -iname 'Varlock Tessel*.lnk' -printf 'shortcut: %p\n'
    grep -h -i -E '^\[.*(\\\\VarlockTessel|VarlockTessel\.ModPackage|Classes\\\\\.vlm)' \
        "$WINEPREFIX/system.reg" "$WINEPREFIX/user.reg" | sed 's/^/registry key: /'
    return 0
}
# Waits up to $1 seconds for a window whose title matches $2; its id in $window.
wait_window() {
    window=""
    for ((i = 0; i < $1 * 2; ++i)); do
        window="$(xdotool search --name "$2" 2>/dev/null | head -n1)" && [ -n "$window" ] && return 0
        sleep 0.5
    done
    return 1
}
# A screenshot of the display in $gui/$1.png; fails when it holds fewer than 16 colours.
screenshot() {
    xwd -root -silent | xwdtopnm 2>/dev/null >"$gui/$1.ppm"
    pnmtopng "$gui/$1.ppm" >"$gui/$1.png" 2>/dev/null
    local colours
    colours="$(ppmhist -noheader "$gui/$1.ppm" 2>/dev/null | wc -l)"
    rm -f "$gui/$1.ppm"
    echo "$1.png: $colours colours"
    [ "$colours" -ge 16 ]
}

if [ -z "$setup" ]; then
    gui_fail "no setup program was built (is nsis installed?)"
else
    # A program left by an earlier run goes first.
    if [ -e "$install_dir/uninstall.exe" ]; then
        "$wine" "$install_dir/uninstall.exe" /S _?="C:\\Program Files\\Varlock Tessel" \
            >/dev/null 2>&1 || true
    fi
    "$wine" "$(winpath "$setup")" /S || gui_fail "the setup program failed"
    for f in varlock-tessel.exe varlock-tessel-cli.exe uninstall.exe README.md; do
        [ -f "$install_dir/$f" ] || gui_fail "the setup did not install $f"
    done
    echo "setup: installed $(find "$install_dir" -type f | wc -l) files into $install_dir"

    printf 'exe' >"$gui/game/Varlock.exe"
    printf 'the game textures' >"$gui/game/Data/textures.pak"
    printf 'junk' >"$gui/game/Data/old.tmp"
    "$root/scripts/make-demo-packages.sh" "$gui/packages" >/dev/null

    # The prefix's programs so far ran without a display; its server ends before the GUI starts,
    # or the GUI's windows would go to their display-less desktop.
    timeout 60 "$wineserver" -w || gui_fail "the Wine prefix did not end after the setup"
    # A display of its own: the first number no other X server has taken.
    display=90
    while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
        display=$((display + 1))
    done
    Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$display"
    for ((i = 0; i < 20; ++i)); do
        [ -e "/tmp/.X11-unix/X$display" ] && break
        sleep 0.25
    done

    "$wine" "C:\\Program Files\\Varlock Tessel\\varlock-tessel.exe" \
        --game-folder "$(winpath "$gui/game")" "$(winpath "$gui/packages/hd-texture-pack.vlm")" \
        >"$gui/gui.log" 2>&1 &
    gui_pid=$!
    if wait_window 60 ' - Varlock Tessel$'; then
        echo "GUI: main window \"$(xdotool getwindowname "$window")\""
        sleep 1
        screenshot main || gui_fail "the main window's screenshot is blank"
    else
        gui_fail "the main window did not appear"
    fi
    # The package named on the command line is offered once the splash has gone.
    if wait_window 30 '^Modification Description$'; then
        sleep 1
        screenshot confirm || gui_fail "the confirmation's screenshot is blank"
        xdotool windowfocus "$window" 2>/dev/null || true
        xdotool key Return
        for ((i = 0; i < 60; ++i)); do
            grep -q '^HD Texture Pack' "$gui/game/instmods.ini" 2>/dev/null && break
            sleep 0.5
        done
        if grep -q '^HD Texture Pack' "$gui/game/instmods.ini" 2>/dev/null &&
            [ "$(cat "$gui/game/Data/textures.pak.BAK" 2>/dev/null)" = "the game textures" ] &&
            ! cmp -s "$gui/game/Data/textures.pak" "$gui/game/Data/textures.pak.BAK"; then
            echo "GUI: installed HD Texture Pack into the game folder"
            # The list shows the mod once the progress window has gone.
            for ((i = 0; i < 60; ++i)); do
                xdotool search --name '^Progress$' >/dev/null 2>&1 || break
                sleep 0.5
            done
            sleep 1
            screenshot installed || gui_fail "the screenshot after the install is blank"
        else
            gui_fail "the package was not installed through the GUI"
        fi
    else
        gui_fail "the confirmation did not appear"
    fi
    # Closed as a user closes it; ended by its id when it does not go.
    if wait_window 1 ' - Varlock Tessel$'; then
        xdotool windowfocus "$window" 2>/dev/null || true
        xdotool key alt+F4
    fi
    for ((i = 0; i < 30; ++i)); do
        kill -0 "$gui_pid" 2>/dev/null || break
        sleep 0.5
    done
    if kill -0 "$gui_pid" 2>/dev/null; then
        gui_fail "the GUI did not end with Alt+F4"
        kill "$gui_pid" 2>/dev/null || true
    fi
    wait "$gui_pid" 2>/dev/null || true

    # The uninstaller copies itself away and returns at once; its copy removes the folder.
    "$wine" "C:\\Program Files\\Varlock Tessel\\uninstall.exe" /S || gui_fail "the uninstaller failed"
    for ((i = 0; i < 60; ++i)); do
        [ -e "$install_dir" ] || break
        sleep 0.5
    done
    # The registry reaches its files when the prefix's server ends.
    timeout 60 "$wineserver" -w || gui_fail "the Wine prefix did not end"
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
    unset DISPLAY
    left="$(traces)"
    if [ -n "$left" ]; then
        gui_fail "the uninstaller left traces:"
        echo "$left" >&2
    else
        echo "uninstall: no file, shortcut or registry key of the program is left"
    fi
    grep -q '^HD Texture Pack' "$gui/game/instmods.ini" ||
        gui_fail "the uninstaller changed the game folder's mods"
fi
