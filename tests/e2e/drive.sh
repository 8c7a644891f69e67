#!/bin/sh
# Drives the real program under a virtual X server with a window manager,
# the way a user would: opens a BMP into picture window 1 through the open
# dialog, drags two selections (the second released outside the window),
# applies "Инверсия" to window 1, saves through the save dialog, and
# minimises and restores the windows.
#   drive.sh <program folder> <input.bmp> <work folder>
# Leaves in the work folder: band.bmp, outline.bmp (screenshots of window 1's
# client area mid-drag and after the first drag), opened.bmp (after the open),
# saved.bmp (the saved picture), facts.txt (window geometry and captions).
# Exit status 77: no X server or tool to drive it here.
set -u
bindir=$1
input=$2
work=$3

for tool in Xvfb xdotool import xwininfo xprop xkbcomp openbox; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done

. "$(dirname "$0")/../../scripts/xserver.sh"
. "$(cd "$(dirname "$0")/../.." && pwd)/tests/support/xdrive.sh"
# Ends, at exit, what it and kartina_spawn started.
kartina_start_x --size 1280x1024 || { echo "skipped: no X server can be started (Xvfb)"; exit 77; }

fail() { echo "e2e: $*"; exit 1; }
shot() { import -window "$1" -type TrueColor BMP3:"$work/$2" || fail "screenshot $2"; }
# Whether window 1 shows the input picture: its pixel (3, 3) the input's.
colour_at() { convert "$1" -crop "1x1+$2+$3" +repage -format '%[hex:p{0,0}]' info: 2>/dev/null; }
shows_input() { shot "$1" opened.bmp && [ "$(colour_at "$work/opened.bmp" 3 3)" = "$(colour_at "$input" 3 3)" ]; }
# Whether a shot of window 1, kept as $1, has black at ($2, $3) and not
# white at ($4, $5): the input has neither colour, the band and the outline
# are drawn in them.
shows_marks() {
    shot "$w1" "$1" && [ "$(colour_at "$work/$1" "$2" "$3")" = 000000 ] && [ "$(colour_at "$work/$1" "$4" "$5")" != FFFFFF ]
}

cyrillic_keys "$work" || fail "cannot change the keyboard map"
cd "$bindir" || fail "no program folder"
read_layout "$bindir/kartina-layout" || fail "the strip's layout is not known"
kartina_spawn env QT_QPA_PLATFORM=xcb ./kartina >"$work/program.log" 2>&1
app=$KARTINA_SPAWNED

main=$(window "^Kartina$"); [ -n "$main" ] || fail "the main window did not appear"
wait_still "$main" || fail "the strip did not settle"

click_control "Открыть рисунок в окно 1"
dialog=$(window "^Открыть рисунок$"); [ -n "$dialog" ] || fail "the open dialog did not appear"
focus_window "$dialog" || fail "the open dialog did not take the focus"
xdotool type --delay 20 "$input"
xdotool key Return
w1=$(window "^Окно 1$"); [ -n "$w1" ] || fail "picture window 1 did not appear"
wait_still "$w1" || fail "picture window 1 did not settle"
xwininfo -id "$w1" | sed -n "s/^ *Absolute upper-left \([XY]\): *\(-*[0-9]*\)/client\1 \2/p; s/^ *\(Width\|Height\): *\([0-9]*\)/client\1 \2/p" >"$work/facts.txt"
xprop -id "$w1" _NET_FRAME_EXTENTS | sed -n "s/.*= *\([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\)/frame \1 \2 \3 \4/p" >>"$work/facts.txt"
wait_until 10 shows_input "$w1" || fail "picture window 1 does not show the picture"

# First drag, inside the picture: a screenshot of the rubber band mid-way
# and of the outline afterwards.
# The first move's band is drawn too, but only the second's has its
# corner at (19, 11); the outline has its corner at (30, 20) and the
# picture, not the band's white, inside. What the shots hold is the test's
# to judge.
xdotool mousemove --window "$w1" 5 4 mousedown 1
xdotool mousemove --window "$w1" 12 8
wait_until 10 shows_marks band.bmp 11 7 35 25  # (35, 25): outside every band
xdotool mousemove --window "$w1" 20 12
wait_until 10 shows_marks band.bmp 19 11 35 25
xdotool mousemove --window "$w1" 30 20
xdotool mouseup 1
xdotool mousemove --window "$w1" 35 25
wait_until 10 shows_marks outline.bmp 30 20 10 10
echo "caption1 $(xdotool getwindowname "$w1")" >>"$work/facts.txt"

# Second drag, released below and right of the window.
drag "$w1" 12 8 60 50 80 60
xdotool mousemove --window "$w1" 2 2
wait_title "$w1" " (12 8 80 60)"  # what it became is the test's to judge
echo "caption2 $(xdotool getwindowname "$w1")" >>"$work/facts.txt"

# The function: typed into the function list, applied with the first Apply
# button, which puts the caption back to "Окно 1" when the run ends.
click_for_keys "Доступные функции" || fail "the strip did not take the focus"
xdotool key ctrl+a
xdotool type --delay 50 "Инверсия"
click_control "Применить к окну 1"
wait_title "$w1" "Окно 1" || fail "the Apply button did not run the function"

click_control "Сохранить окно 1"
dialog=$(window "^Сохранить рисунок$"); [ -n "$dialog" ] || fail "the save dialog did not appear"
focus_window "$dialog" || fail "the save dialog did not take the focus"
xdotool type --delay 20 "$work/saved.bmp"
xdotool key Return
wait_file "$work/saved.bmp" || fail "nothing was saved"

# Minimise everything, then restore picture window 1: it must still be
# there, not hidden by its switch.
click_control "Свернуть все окна"
wait_state "$main" Iconic || fail "the strip was not minimised"
wait_state "$w1" Iconic || fail "picture window 1 was not minimised"
xdotool windowactivate "$w1" 2>/dev/null
wait_state "$w1" Normal  # how it came back is the test's to judge
echo "restored $(xwininfo -id "$w1" | sed -n "s/^ *Map State: *//p")" >>"$work/facts.txt"

# End the program with its own close button.
xdotool windowactivate "$main" 2>/dev/null
wait_state "$main" Normal || fail "the strip did not come back"
click_control "Закрыть программу"
wait_ended "$app" || { kill $app; fail "the program did not end"; }
echo "ended" >>"$work/facts.txt"
exit 0
