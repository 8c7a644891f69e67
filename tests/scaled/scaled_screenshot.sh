#!/bin/sh
# Starts the program on a virtual X server with a window manager and every
# window scaled by 2, photographs the screen once the strip is up and ends
# the program.
#   scaled_screenshot.sh <program> <output.png>
# Exit status 77: no X server could be started here.
set -u
program=$1
output=$2

for tool in Xvfb xauth xdotool import openbox; do
    command -v "$tool" >/dev/null 2>&1 || { echo "missing $tool"; exit 77; }
done
mkdir -p "$(dirname "$output")"
rm -f "$output"
. "$(cd "$(dirname "$0")/../.." && pwd)/scripts/xserver.sh"
kartina_start_x --size 1280x800 || { echo "Xvfb cannot start"; exit 77; }
kartina_spawn env -u QT_QPA_PLATFORM QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 "$program"
if ! timeout 20 xdotool search --sync --onlyvisible --name "^Kartina$" >/dev/null; then
    echo "the main window did not appear"
    exit 1
fi
sleep 1
import -window root "$output" || exit 1
exit 0
