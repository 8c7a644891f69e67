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
work=$(mktemp -d) || exit 1

# The server picks a free display itself (-displayfd): a fixed or guessed
# number (xvfb-run -a) races with servers that other tests, or other builds
# on the same machine, start at the same time.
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
env -u QT_QPA_PLATFORM QT_QPA_PLATFORM=xcb "$program" &
app=$!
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
