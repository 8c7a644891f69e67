#!/bin/sh
# Starts the program under a virtual X server with a window manager, waits for
# the toolbar strip, photographs the whole screen and ends the program.
#   strip_screenshot.sh <program> <output.png>
# Exit status 77: no X server could be started here.
set -u
program=$1
output=$2

for tool in Xvfb xdotool import openbox; do
    command -v "$tool" >/dev/null 2>&1 || { echo "missing $tool"; exit 77; }
done

mkdir -p "$(dirname "$output")"
rm -f "$output" "${output%.png}-list.png"

. "$(dirname "$0")/../../scripts/xserver.sh"
# Ends, at exit, what it and kartina_spawn started.
kartina_start_x || { echo "Xvfb cannot start"; exit 77; }
kartina_spawn env QT_QPA_PLATFORM=xcb "$program"
app=$KARTINA_SPAWNED
status=1
if timeout 20 xdotool search --sync --onlyvisible --name "^Kartina$" >/dev/null; then
    sleep 1
    import -window root "$output" && status=0
    # The function list dropped down, beside it.
    xdotool mousemove 376 34 click 1
    sleep 1
    import -window root "${output%.png}-list.png"
    xdotool click 1  # closes the list again
    sleep 0.5
else
    echo "the main window did not appear"
fi
# The close button, the black cross at the right end of the strip.
xdotool mousemove 1261 11 click 1
if ! timeout 10 sh -c "while kill -0 $app 2>/dev/null; do sleep 0.2; done"; then
    echo "the close button did not end the program"
    status=1
fi
exit $status
