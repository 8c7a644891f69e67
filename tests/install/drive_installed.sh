#!/bin/sh
# The installed program on a virtual X server with a window manager, started
# from bin/ as a desktop entry starts it, with a picture named on its command
# line: applies "Инверсия" to window 1, saves it with Ctrl+S and ends with the
# strip's close button. Then once more with --modules naming a folder whose
# only module cannot load: its box comes before the strip.
#   drive_installed.sh <prefix> <input.bmp> <work folder> <kartina-layout>
# (kartina-layout, from the build, tells where the strip's controls lie.)
# Leaves in the work folder: saved.bmp, facts.txt (window icons, captions).
# Exit status 77: no X server or tool to drive it here.
set -u
prefix=$1
input=$2
work=$3
layout_tool=$4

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
read_layout "$layout_tool" || fail "the strip's layout is not known"
kartina_spawn env QT_QPA_PLATFORM=xcb "$prefix/bin/kartina" "$input" >"$work/program.log" 2>&1
app=$KARTINA_SPAWNED

main=$(window "^Kartina$"); [ -n "$main" ] || fail "the main window did not appear"
w1=$(window "^Окно 1$"); [ -n "$w1" ] || fail "the picture named on the command line did not open"
wait_still "$w1" || fail "picture window 1 did not settle"
echo "icon-strip $(has_icon "$main")" >>"$work/facts.txt"
echo "icon-window1 $(has_icon "$w1")" >>"$work/facts.txt"

click_for_keys "Доступные функции" || fail "the strip did not take the focus"
xdotool key ctrl+a
xdotool type --delay 50 "Инверсия"
click_control "Применить к окну 1"

focus_window "$w1" || fail "picture window 1 did not take the focus"
xdotool key ctrl+s
dialog=$(window "^Сохранить рисунок$"); [ -n "$dialog" ] || fail "Ctrl+S in window 1 showed no save dialog"
focus_window "$dialog" || fail "the save dialog did not take the focus"
xdotool type --delay 20 "$work/saved.bmp"
xdotool key Return
wait_file "$work/saved.bmp" || fail "nothing was saved"
# The caption said "Окно 1" before the run too; it is read once the program
# has answered Ctrl+S, which came after the run.
echo "caption $(xdotool getwindowname "$w1")" >>"$work/facts.txt"

xdotool windowactivate "$main" 2>/dev/null
click_control "Закрыть программу"
wait_ended "$app" || { kill $app; fail "the program did not end"; }
echo "ended" >>"$work/facts.txt"

mkdir -p "$work/modules"
echo "not a library" >"$work/modules/broken.dll"
kartina_spawn env QT_QPA_PLATFORM=xcb "$prefix/bin/kartina" --modules "$work/modules" >>"$work/program.log" 2>&1
app=$KARTINA_SPAWNED
first=$(window "^Kartina$"); [ -n "$first" ] || fail "nothing appeared with --modules"
wait_still "$first" || fail "the first window did not settle"
width=$(xwininfo -id "$first" | sed -n "s/^ *Width: *//p")
[ "$width" -lt 1000 ] && echo "modules-box first" >>"$work/facts.txt"
focus_window "$first" || fail "the box did not take the focus"
xdotool key Return
wait_closed "$first" || fail "the box did not close"
main=$(window "^Kartina$"); [ -n "$main" ] || fail "the strip did not follow the box"
wait_still "$main" || fail "the strip did not settle"
echo "strip-width $(xwininfo -id "$main" | sed -n "s/^ *Width: *//p")" >>"$work/facts.txt"
click_control "Закрыть программу"
wait_ended "$app" || { kill $app; fail "the program did not end"; }
exit 0
