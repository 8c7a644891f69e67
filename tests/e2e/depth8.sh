#!/bin/sh
# Drives the real program on an 8-bit display (Xvfb 1024x768x8, whose default
# visual is 8-bit PseudoColor) with a window manager: checks that it stays up
# and draws its strip, opens a JPEG into picture window 1 through the open
# dialog, selects part of it, applies "Инверсия" and saves through the save
# dialog, then ends the program with its close button.
#   depth8.sh <program folder> <input.jpg> <work folder>
# Leaves in the work folder: strip.bmp (the strip), picture.bmp (window 1's
# client area after the open), saved.bmp (the saved picture), facts.txt and
# program.log (what the program wrote).
# Exit status 77: no X server can be started here.
set -u
bindir=$1
input=$2
work=$3

for tool in xdotool import xwininfo xkbcomp; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done
. "$(cd "$(dirname "$0")/../.." && pwd)/scripts/xserver.sh"
. "$(cd "$(dirname "$0")/../.." && pwd)/tests/support/xdrive.sh"
kartina_start_x --size 1024x768 --depth 8 || { echo "skipped: no X server can be started (Xvfb)"; exit 77; }

fail() { echo "e2e: $*"; cat "$work/program.log"; exit 1; }
# A window photographed through its own colour map (the one the window
# manager installs while the program has the focus).
shot() { sleep 0.7; import -window "$1" -type TrueColor BMP3:"$work/$2" || fail "screenshot $2"; }
fact() { echo "$*" >>"$work/facts.txt"; }
# Presses the strip button at x that opens the dialog titled $2, types the
# file name $3 and accepts it. On a loaded machine a click or a key can come
# before the window is ready for it, so each is repeated until it shows.
through_file_dialog() {
    for try in 1 2 3; do
        xdotool mousemove --window "$main" "$1" 11 click 1
        appears "^$2$" 60 && break
        [ "$try" = 3 ] && fail "the dialog \"$2\" did not appear"
    done
    sleep 0.5
    xdotool type --delay 20 "$3"
    for try in 1 2 3; do
        xdotool key Return
        for i in $(seq 30); do appears "^$2$" 1 || return 0; sleep 0.1; done
    done
    fail "the dialog \"$2\" did not close"
}

cyrillic_keys "$work" || fail "cannot change the keyboard map"

cd "$bindir" || fail "no program folder"
: >"$work/facts.txt"
kartina_spawn env QT_QPA_PLATFORM=xcb ./kartina >"$work/program.log" 2>&1
app=$KARTINA_SPAWNED

main=$(window "^Kartina$")
kill -0 "$app" 2>/dev/null || fail "the program ended at start-up"
[ -n "$main" ] || fail "the strip did not appear"
sleep 3
kill -0 "$app" 2>/dev/null || fail "the program ended soon after start-up"
fact "stripclass $(xwininfo -id "$main" | sed -n 's/^ *Visual Class: *//p')"
shot "$main" strip.bmp

# Open: SpeedButton1, the first button on the strip.
through_file_dialog 11 "Открыть рисунок" "$input"
w1=$(window "^Окно 1$"); [ -n "$w1" ] || fail "picture window 1 did not appear"
shot "$w1" picture.bmp

# A selection from (24, 4) to (34, 24), then "Инверсия" applied to window 1,
# which puts the caption back to "Окно 1".
drag "$w1" 24 4 30 14 34 24
xdotool mousemove --window "$w1" 36 26
sleep 0.5
fact "selected $(xdotool getwindowname "$w1")"
xdotool mousemove --window "$main" 200 34 click 1
sleep 0.3
xdotool key ctrl+a
xdotool type --delay 50 "Инверсия"
sleep 0.3
xdotool mousemove --window "$main" 50 32
sleep 0.3
xdotool click 1
for i in $(seq 50); do [ "$(xdotool getwindowname "$w1")" = "Окно 1" ] && break; sleep 0.1; done
fact "applied $(xdotool getwindowname "$w1")"

# Save: SpeedButton3, the third button.
through_file_dialog 59 "Сохранить рисунок" "$work/saved.bmp"
timeout 10 sh -c "while [ ! -s \"$work/saved.bmp\" ]; do sleep 0.2; done" || fail "nothing was saved"

# End the program with its own close button (SpeedButton5, at the right end
# of the 1024-wide strip).
sleep 0.5
kill -0 "$app" 2>/dev/null || fail "the program ended before its close button"
xdotool windowactivate "$main" 2>/dev/null
xdotool mousemove --window "$main" 1005 11 click 1
timeout 10 sh -c "while kill -0 $app 2>/dev/null; do sleep 0.2; done" || fail "the program did not end"
wait "$app"
fact "ended $?"
exit 0
