#!/bin/sh
# Starts the program on a virtual X server with a window manager and every
# window scaled by 2, photographs the screen once the strip is up and ends
# the program.
#   scaled_screenshot.sh <program> <output.png>
# Exit status 77: no X server could be started here.
set -u
program=$1
output=$2

for tool in Xvfb xdotool import openbox; do
    command -v "$tool" >/dev/null 2>&1 || { echo "missing $tool"; exit 77; }
done
mkdir -p "$(dirname "$output")"
rm -f "$output"
work=$(mktemp -d) || exit 1

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for i in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
if [ ! -s "$work/display" ]; then
    kill $xvfb 2>/dev/null
    rm -rf "$work"
    echo "Xvfb cannot start"
    exit 77
fi
DISPLAY=:$(cat "$work/display")
export DISPLAY

# Ends what this script started, by process id.
stop() { kill ${app:-} ${wm:-} $xvfb 2>/dev/null; rm -rf "$work"; }
trap stop EXIT

openbox >/dev/null 2>&1 &
wm=$!
sleep 1
env -u QT_QPA_PLATFORM QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 "$program" &
app=$!
if ! timeout 20 xdotool search --sync --onlyvisible --name "^Kartina$" >/dev/null; then
    echo "the main window did not appear"
    exit 1
fi
sleep 1
import -window root "$output" || exit 1
exit 0
