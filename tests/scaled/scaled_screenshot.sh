#!/bin/sh
# Starts the program on a virtual X server with a window manager and every
# window scaled by 2, photographs the screen once the strip is up and ends
# the program.
#   scaled_screenshot.sh <program> <output.png>
# (kartina-layout, beside the program, tells where the strip's controls lie.)
# Exit status 77: no X server could be started here.
set -u
program=$1
output=$2

for tool in Xvfb xauth xdotool xwininfo xprop import openbox; do
    command -v "$tool" >/dev/null 2>&1 || { echo "missing $tool"; exit 77; }
done
mkdir -p "$(dirname "$output")"
rm -f "$output"
. "$(cd "$(dirname "$0")/../.." && pwd)/scripts/xserver.sh"
. "$(cd "$(dirname "$0")/../.." && pwd)/tests/support/xdrive.sh"
kartina_start_x --size 1280x800 || { echo "Xvfb cannot start"; exit 77; }

# Whether the strip is drawn: the close button's black cross at its middle.
strip_drawn() {
    set -- $(control "Закрыть программу") &&
        import -window root "$output" 2>/dev/null &&
        [ "$(convert "$output" -crop "1x1+$(($1 + $3 / 2))+$(($2 + $4 / 2))" +repage -format '%[fx:int(255*maxima)]' info:)" -lt 64 ]
}

read_layout "$(dirname "$program")/kartina-layout" QT_SCALE_FACTOR=2 || exit 1
kartina_spawn env -u QT_QPA_PLATFORM QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 "$program"
if ! main=$(window "^Kartina$"); then
    echo "the main window did not appear"
    exit 1
fi
wait_still "$main" && wait_until 10 strip_drawn || { echo "the strip was not drawn"; exit 1; }
import -window root "$output" || exit 1
exit 0
