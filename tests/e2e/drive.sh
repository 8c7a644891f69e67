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
shot() { sleep 0.7; import -window "$1" -type TrueColor BMP3:"$work/$2" || fail "screenshot $2"; }

cyrillic_keys "$work" || fail "cannot change the keyboard map"
cd "$bindir" || fail "no program folder"
kartina_spawn env QT_QPA_PLATFORM=xcb ./kartina >"$work/program.log" 2>&1
app=$KARTINA_SPAWNED

main=$(window "^Kartina$"); [ -n "$main" ] || fail "the main window did not appear"
sleep 0.5

# Open: SpeedButton1 is the first button on the strip.
xdotool mousemove --window "$main" 11 11 click 1
dialog=$(window "^Открыть рисунок$"); [ -n "$dialog" ] || fail "the open dialog did not appear"
sleep 0.5
xdotool type --delay 20 "$input"
xdotool key Return
w1=$(window "^Окно 1$"); [ -n "$w1" ] || fail "picture window 1 did not appear"
sleep 0.5
xwininfo -id "$w1" | sed -n "s/^ *Absolute upper-left \([XY]\): *\(-*[0-9]*\)/client\1 \2/p; s/^ *\(Width\|Height\): *\([0-9]*\)/client\1 \2/p" >"$work/facts.txt"
xprop -id "$w1" _NET_FRAME_EXTENTS | sed -n "s/.*= *\([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\)/frame \1 \2 \3 \4/p" >>"$work/facts.txt"
shot "$w1" opened.bmp

# First drag, inside the picture: a screenshot of the rubber band mid-way
# and of the outline afterwards.
xdotool mousemove --window "$w1" 5 4 mousedown 1
sleep 0.2
xdotool mousemove --window "$w1" 12 8
sleep 0.2
xdotool mousemove --window "$w1" 20 12
shot "$w1" band.bmp
xdotool mousemove --window "$w1" 30 20
sleep 0.2
xdotool mouseup 1
xdotool mousemove --window "$w1" 35 25
shot "$w1" outline.bmp
echo "caption1 $(xdotool getwindowname "$w1")" >>"$work/facts.txt"

# Second drag, released below and right of the window.
drag "$w1" 12 8 60 50 80 60
xdotool mousemove --window "$w1" 2 2
sleep 0.5
echo "caption2 $(xdotool getwindowname "$w1")" >>"$work/facts.txt"

# The function: typed into the function list, applied with the first Apply
# button, which puts the caption back to "Окно 1" when the run ends.
xdotool mousemove --window "$main" 200 34 click 1
sleep 0.3
xdotool key ctrl+a
xdotool type --delay 50 "Инверсия"
sleep 0.3
xdotool mousemove --window "$main" 50 32
sleep 0.3
xdotool click 1
sleep 1
[ "$(xdotool getwindowname "$w1")" = "Окно 1" ] || fail "the Apply button did not run the function"

# Save: SpeedButton3, the third button.
xdotool mousemove --window "$main" 59 11 click 1
dialog=$(window "^Сохранить рисунок$"); [ -n "$dialog" ] || fail "the save dialog did not appear"
sleep 0.5
xdotool type --delay 20 "$work/saved.bmp"
xdotool key Return
timeout 10 sh -c "while [ ! -s \"$work/saved.bmp\" ]; do sleep 0.2; done" || fail "nothing was saved"

# Minimise everything (SpeedButton6, at the right end of a 1280-wide strip), then restore picture window 1: it must
# still be there, not hidden by its switch.
xdotool mousemove --window "$main" 1261 35 click 1
sleep 1
xdotool windowactivate "$w1" 2>/dev/null
sleep 1
echo "restored $(xwininfo -id "$w1" | sed -n "s/^ *Map State: *//p")" >>"$work/facts.txt"

# End the program with its own close button (SpeedButton5).
xdotool windowactivate "$main" 2>/dev/null
xdotool mousemove --window "$main" 1261 11 click 1
timeout 10 sh -c "while kill -0 $app 2>/dev/null; do sleep 0.2; done" || { kill $app; fail "the program did not end"; }
echo "ended" >>"$work/facts.txt"
exit 0
