#!/bin/sh
# The installed program on a virtual X server with a window manager, started
# from bin/ as a desktop entry starts it, with a picture named on its command
# line: applies "Инверсия" to window 1, saves it with Ctrl+S and ends with the
# strip's close button. Then once more with --modules naming a folder whose
# only module cannot load: its box comes before the strip.
#   drive_installed.sh <prefix> <input.bmp> <work folder>
# Leaves in the work folder: saved.bmp, facts.txt (window icons, captions).
# Exit status 77: no X server or tool to drive it here.
set -u
prefix=$1
input=$2
work=$3

for tool in Xvfb xauth xdotool xprop xwininfo xkbcomp openbox; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done

. "$(cd "$(dirname "$0")/../.." && pwd)/scripts/xserver.sh"
. "$(cd "$(dirname "$0")/../.." && pwd)/tests/support/xdrive.sh"
kartina_start_x --size 1280x1024 || { echo "skipped: no X server can be started (Xvfb)"; exit 77; }

fail() { echo "installed: $*"; exit 1; }
has_icon() { xprop -id "$1" _NET_WM_ICON 2>/dev/null | grep -q "Icon (16 x 16)" && echo yes || echo no; }

cyrillic_keys "$work" || fail "cannot change the keyboard map"

cd "$work" || fail "no work folder"
kartina_spawn env QT_QPA_PLATFORM=xcb "$prefix/bin/kartina" "$input" >"$work/program.log" 2>&1
app=$KARTINA_SPAWNED

main=$(window "^Kartina$"); [ -n "$main" ] || fail "the main window did not appear"
w1=$(window "^Окно 1$"); [ -n "$w1" ] || fail "the picture named on the command line did not open"
sleep 0.5
echo "icon-strip $(has_icon "$main")" >>"$work/facts.txt"
echo "icon-window1 $(has_icon "$w1")" >>"$work/facts.txt"

xdotool mousemove --window "$main" 200 34 click 1
sleep 0.3
xdotool key ctrl+a
xdotool type --delay 50 "Инверсия"
sleep 0.3
xdotool mousemove --window "$main" 50 32 click 1
sleep 1
echo "caption $(xdotool getwindowname "$w1")" >>"$work/facts.txt"

xdotool windowactivate --sync "$w1" 2>/dev/null
sleep 0.5
xdotool key ctrl+s
dialog=$(window "^Сохранить рисунок$"); [ -n "$dialog" ] || fail "Ctrl+S in window 1 showed no save dialog"
sleep 0.5
xdotool type --delay 20 "$work/saved.bmp"
xdotool key Return
timeout 10 sh -c "while [ ! -s \"$work/saved.bmp\" ]; do sleep 0.2; done" || fail "nothing was saved"

xdotool windowactivate "$main" 2>/dev/null
xdotool mousemove --window "$main" 1261 11 click 1
timeout 10 sh -c "while kill -0 $app 2>/dev/null; do sleep 0.2; done" || { kill $app; fail "the program did not end"; }
echo "ended" >>"$work/facts.txt"

mkdir -p "$work/modules"
echo "not a library" >"$work/modules/broken.dll"
kartina_spawn env QT_QPA_PLATFORM=xcb "$prefix/bin/kartina" --modules "$work/modules" >>"$work/program.log" 2>&1
app=$KARTINA_SPAWNED
first=$(window "^Kartina$"); [ -n "$first" ] || fail "nothing appeared with --modules"
sleep 0.5
width=$(xwininfo -id "$first" | sed -n "s/^ *Width: *//p")
[ "$width" -lt 1000 ] && echo "modules-box first" >>"$work/facts.txt"
xdotool windowactivate --sync "$first" 2>/dev/null
xdotool key Return
sleep 1
main=$(window "^Kartina$"); [ -n "$main" ] || fail "the strip did not follow the box"
echo "strip-width $(xwininfo -id "$main" | sed -n "s/^ *Width: *//p")" >>"$work/facts.txt"
xdotool mousemove --window "$main" 1261 11 click 1
timeout 10 sh -c "while kill -0 $app 2>/dev/null; do sleep 0.2; done" || { kill $app; fail "the program did not end"; }
exit 0
