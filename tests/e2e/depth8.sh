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
shot() { import -window "$1" -type TrueColor BMP3:"$work/$2" 2>/dev/null; }
fact() { echo "$*" >>"$work/facts.txt"; }
# The share of a shot's pixels that are light (grey 200 of 255 or more).
light_share() { convert "$1" -colorspace gray -threshold 78% -format '%[fx:mean]' info:; }
# Whether the strip is drawn: mostly the light window colour (a strip drawn
# through an empty colour map, or not drawn at all, is black).
strip_drawn() { shot "$main" strip.bmp && awk -v s="$(light_share "$work/strip.bmp")" 'BEGIN { exit !(s > 0.75) }'; }
# Whether window 1 shows the picture: its top-left corner the light yellow.
picture_shown() {
    shot "$w1" picture.bmp &&
        awk -v s="$(convert "$work/picture.bmp" -crop 8x8+2+2 +repage -colorspace gray -format '%[fx:mean]' info:)" 'BEGIN { exit !(s > 0.67) }'
}
# Presses the strip's control $1 that opens the dialog titled $2, types the
# file name $3 and accepts it. On a loaded machine a click or a key can come
# before the window is ready for it, so each is repeated until it shows.
through_file_dialog() {
    for try in 1 2 3; do
        click_control "$1"
        appears "^$2$" 60 && break
        [ "$try" = 3 ] && fail "the dialog \"$2\" did not appear"
    done
    dialog=$(window "^$2$") && focus_window "$dialog" || fail "the dialog \"$2\" did not take the focus"
    xdotool type --delay 20 "$3"
    for try in 1 2 3; do
        xdotool key Return
        wait_gone "^$2$" 3 && return 0
    done
    fail "the dialog \"$2\" did not close"
}

cyrillic_keys "$work" || fail "cannot change the keyboard map"

cd "$bindir" || fail "no program folder"
: >"$work/facts.txt"
read_layout "$bindir/kartina-layout" || fail "the strip's layout is not known"
kartina_spawn env QT_QPA_PLATFORM=xcb ./kartina >"$work/program.log" 2>&1
app=$KARTINA_SPAWNED

main=$(window "^Kartina$")
kill -0 "$app" 2>/dev/null || fail "the program ended at start-up"
[ -n "$main" ] || fail "the strip did not appear"
wait_still "$main" || fail "the strip did not settle"
# The strip's shot is the test's to judge; a drawn one is the sign to go on.
wait_until 10 strip_drawn
kill -0 "$app" 2>/dev/null || fail "the program ended soon after start-up"
fact "stripclass $(xwininfo -id "$main" | sed -n 's/^ *Visual Class: *//p')"

through_file_dialog "Открыть рисунок в окно 1" "Открыть рисунок" "$input"
w1=$(window "^Окно 1$"); [ -n "$w1" ] || fail "picture window 1 did not appear"
wait_still "$w1" || fail "picture window 1 did not settle"
wait_until 10 picture_shown

# A selection from (24, 4) to (34, 24), then "Инверсия" applied to window 1,
# which puts the caption back to "Окно 1".
drag "$w1" 24 4 30 14 34 24
xdotool mousemove --window "$w1" 36 26
wait_title "$w1" " (24 4 34 24)"  # what it became is the test's to judge
fact "selected $(xdotool getwindowname "$w1")"
click_for_keys "Доступные функции" || fail "the strip did not take the focus"
xdotool key ctrl+a
xdotool type --delay 50 "Инверсия"
click_control "Применить к окну 1"
wait_title "$w1" "Окно 1"
fact "applied $(xdotool getwindowname "$w1")"

through_file_dialog "Сохранить окно 1" "Сохранить рисунок" "$work/saved.bmp"
wait_file "$work/saved.bmp" || fail "nothing was saved"

# End the program with its own close button.
kill -0 "$app" 2>/dev/null || fail "the program ended before its close button"
xdotool windowactivate "$main" 2>/dev/null
click_control "Закрыть программу"
wait_ended "$app" || fail "the program did not end"
wait "$app"
fact "ended $?"
exit 0
