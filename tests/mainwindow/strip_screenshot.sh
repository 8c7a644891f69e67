#!/bin/sh
# Starts the program under a virtual X server with a window manager, waits for
# the toolbar strip, photographs the whole screen and ends the program.
#   strip_screenshot.sh <program> <output.png>
# (kartina-layout, beside the program, tells where the strip's controls lie.)
# Exit status 77: no X server could be started here.
set -u
program=$1
output=$2

for tool in Xvfb xdotool xwininfo xprop import openbox; do
    command -v "$tool" >/dev/null 2>&1 || { echo "missing $tool"; exit 77; }
done

mkdir -p "$(dirname "$output")"
rm -f "$output" "${output%.png}-list.png"

. "$(dirname "$0")/../../scripts/xserver.sh"
. "$(dirname "$0")/../support/xdrive.sh"
# Ends, at exit, what it and kartina_spawn started.
kartina_start_x || { echo "Xvfb cannot start"; exit 77; }

# Whether a screen pixel is the root window's black, on a fresh shot.
black_at() {
    import -window root "$output.look.png" 2>/dev/null &&
        [ "$(convert "$output.look.png" -crop "1x1+$1+$2" +repage -format '%[fx:int(255*maxima)]' info:)" -lt 16 ]
}
# Whether the strip is drawn: its face where the root was black, and the
# close button's black cross.
strip_drawn() {
    _not black_at 600 30 && set -- $(control "Закрыть программу") && black_at $(($1 + $3 / 2)) $(($2 + $4 / 2))
}

read_layout "$(dirname "$program")/kartina-layout" || exit 1
kartina_spawn env QT_QPA_PLATFORM=xcb "$program"
app=$KARTINA_SPAWNED
status=1
if main=$(window "^Kartina$") && wait_still "$main" && wait_until 10 strip_drawn; then
    import -window root "$output" && status=0
    # The function list dropped down, beside it: its drop-down button, at
    # the list's right end, and the list shows below the strip.
    set -- $(control "Доступные функции")
    list_x=$(($1 + 10)) list_y=$(($2 + $4 + 30))
    xdotool mousemove --window "$main" $(($1 + $3 - 9)) $(($2 + $4 / 2)) click 1
    wait_until 10 _not black_at "$list_x" "$list_y" || echo "the function list did not drop down"
    import -window root "${output%.png}-list.png"
    xdotool click 1  # closes the list again
    wait_until 10 black_at "$list_x" "$list_y" || echo "the function list stayed open"
else
    echo "the main window did not appear"
fi
rm -f "$output.look.png"
click_control "Закрыть программу"
if ! wait_ended "$app"; then
    echo "the close button did not end the program"
    status=1
fi
exit $status
