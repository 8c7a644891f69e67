#!/bin/bash
# The program on a real desktop: a virtual X server with a window manager,
# driven with xdotool through the real dialogs and boxes, as a user would.
#   desktop.sh <program folder> <case>
# One case a run, each on an X server of its own (see the cases at the end).
# Exit status 0: passed; 77: no X server or tool to drive it here; else failed.
set -u
bindir=$1
case_name=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

for tool in Xvfb xdotool xprop xwininfo wmctrl import convert compare identify openbox exiftool; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kartina-desktop-XXXXXX") || exit 1
. "$root/scripts/xserver.sh"
. "$root/tests/support/xdrive.sh"
cleanup() {
    [ -n "${app:-}" ] && kill "$app" 2>/dev/null
    kartina_stop_x
    rm -rf "$work"
}
trap cleanup EXIT
# The maximise case runs at 1024x768, where a picture window's first
# maximise once only nudged it; the strip's buttons are placed for 1280.
screen=1280x800
[ "$case_name" = maximise_restore ] && screen=1024x768
kartina_start_x --size "$screen" || { echo "skipped: no X server can be started"; exit 77; }

fail() {
    echo "desktop $case_name: $*"
    import -window root "$work/failed.png" 2>/dev/null && cp "$work/failed.png" "${KARTINA_DESKTOP_SHOTS:-/tmp}/kartina-$case_name.png" 2>/dev/null
    exit 1
}

# ---- the program and its windows ----

start_program() {
    (cd "$work" && exec env -u QT_QPA_PLATFORM QT_QPA_PLATFORM=xcb "$bindir/kartina" >"$work/program.log" 2>&1) &
    app=$!
    main=$(window "^Kartina$") || fail "the strip did not appear"
    sleep 0.5
}

gone() {
    for _ in $(seq 30); do
        xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
        sleep 0.2
    done
    return 1
}

running() { kill -0 "$app" 2>/dev/null; }

# The window manager's state of a window: Normal, Iconic or nothing (withdrawn).
wm_state() { xprop -id "$1" WM_STATE 2>/dev/null | sed -n 's/.*window state: //p'; }

# The outer bounds of a window, frame included: left top width height.
# (xwininfo, not xdotool, whose positions count the frame twice.)
frame_bounds() {
    local x y w h l r t b
    read -r x y w h < <(xwininfo -id "$1" | sed -n 's/^ *\(Absolute upper-left [XY]\|Width\|Height\): *\(-*[0-9]*\)/\2/p' | tr '\n' ' ')
    read -r l r t b < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= *\([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\)/\1 \2 \3 \4/p')
    echo "$((x - l)) $((y - t)) $((w + l + r)) $((h + t + b))"
}

# The strip's buttons, at their designed places on a 1280-pixel screen.
click_strip() { xdotool mousemove --window "$main" "$1" "$2" click 1; sleep 0.3; }
open_button() { [ "$1" = 1 ] && echo 11 || echo 35; }
save_button() { [ "$1" = 1 ] && echo 59 || echo 83; }

# Under heavy parallel load the file dialog has been seen squeezed to 60
# pixels high some time after it showed, its name field hidden (cause not yet
# found; noted for the window code). A user would enlarge it, and so does this.
enlarge_if_squeezed() {
    local dialog height
    dialog=$(xdotool search --onlyvisible --name "^$1$" 2>/dev/null | head -1)
    height=$(xwininfo -id "$dialog" 2>/dev/null | sed -n 's/^ *Height: *//p')
    if [ -n "$height" ] && [ "$height" -lt 200 ]; then
        echo "desktop $case_name: the dialog \"$1\" was $height pixels high; enlarged"
        xdotool windowsize "$dialog" 640 420
        sleep 0.5
    fi
}

# Presses a strip button that opens the dialog titled $3, types the file name
# $4 into the dialog and accepts it. On a loaded machine a click or a key can
# come before the window is ready for it, so each is repeated until it shows.
through_file_dialog() {  # x y title file
    local try
    for try in 1 2 3; do
        click_strip "$1" "$2"
        appears "^$3$" 60 && break
        [ "$try" = 3 ] && fail "the dialog \"$3\" did not appear"
    done
    sleep 0.4
    for try in 1 2 3; do
        enlarge_if_squeezed "$3"
        # The name field has the focus; what a lost key left there is replaced.
        xdotool key ctrl+a
        xdotool type --delay 5 "$4"
        xdotool key Return
        gone "^$3$" && return 0
    done
    fail "the dialog \"$3\" did not close"
}

open_into() { through_file_dialog "$(open_button "$1")" 11 "Открыть рисунок" "$2"; }  # window file
save_from() { through_file_dialog "$(save_button "$1")" 11 "Сохранить рисунок" "$2"; }  # window file

# The box the program shows now, found by its title: the program's own
# ("Kartina"), or "Error" or "Confirm".
box() {
    local found
    for _ in $(seq 75); do
        found=$(xdotool search --onlyvisible --name "^$1$" 2>/dev/null | grep -vx "$main" | head -1)
        [ -n "$found" ] && { echo "$found"; return 0; }
        sleep 0.2
    done
    fail "no box \"$1\" appeared"
}

# Closes a box one way: ok (Return), escape, close (the frame's close button).
close_box() {  # window way
    local left top width _
    xdotool windowactivate --sync "$1" 2>/dev/null
    sleep 0.3
    case $2 in
        ok) xdotool key Return ;;
        escape) xdotool key Escape ;;
        close)
            read -r left top width _ < <(frame_bounds "$1")
            xdotool mousemove $((left + width - 10)) $((top + 9)) click 1 ;;
        yes) xdotool key alt+y ;;
        no) xdotool key alt+n ;;
    esac
    sleep 0.5
}

# The program runs on and answers: it still runs, and a picture opened into
# window 1 shows there.
still_answers() {
    running || fail "the program ended"
    open_into 1 "$work/photo.bmp"
    window "^Окно 1$" >/dev/null || fail "picture window 1 did not show the next picture"
    running || fail "the program ended after the next open"
}

make_pictures() {
    convert -size 300x200 gradient:red-blue BMP3:"$work/photo.bmp"
    convert -size 120x90 xc:'#808080' BMP3:"$work/grey.bmp"
    printf 'this is no picture' >"$work/notapic.jpg"
    head -c 40 "$work/photo.bmp" >"$work/cut.bmp"
    # A portrait phone photo: stored lying on its side (300x200, a black mark
    # in its stored top-left corner) with EXIF Orientation 6, "turn a quarter
    # clockwise to view". Upright it is 200x300 with the mark top right.
    convert -size 300x200 gradient:'#ffd080'-'#80d0ff' -fill black -draw 'rectangle 0,0 39,39' \
        -quality 95 "$work/portrait.jpg"
    exiftool -q -n -Orientation=6 -overwrite_original "$work/portrait.jpg"
}

# ---- the cases ----

# A box straight out of the open or save dialog, closed each way: the
# program runs on.
case_box_after_open() {  # file title way
    start_program
    open_into 1 "$1"
    close_box "$(box "$2")" "$3"
    still_answers
}

case_box_after_save() {  # file title way
    start_program
    open_into 1 "$work/photo.bmp"
    save_from 1 "$1"
    close_box "$(box "$2")" "$3"
    still_answers
}

# Saving under a name without extension that exists with ".bmp" asks first.
case_replace_question() {  # way written?
    start_program
    open_into 1 "$work/photo.bmp"
    cp "$work/grey.bmp" "$work/copy.bmp"
    save_from 1 "$work/copy"
    close_box "$(box "Confirm")" "$1"
    sleep 0.5
    if [ "$2" = written ]; then
        for _ in $(seq 50); do cmp -s "$work/copy.bmp" "$work/grey.bmp" || break; sleep 0.2; done
        cmp -s "$work/copy.bmp" "$work/grey.bmp" && fail "Yes did not write the file"
    else
        cmp -s "$work/copy.bmp" "$work/grey.bmp" || fail "the file was replaced without a Yes"
    fi
    still_answers
}

case_minimise_restore() {
    start_program
    open_into 1 "$work/photo.bmp"
    open_into 2 "$work/grey.bmp"
    local w1 w2
    w1=$(window "^Окно 1$") && w2=$(window "^Окно 2$") || fail "the picture windows did not appear"
    click_strip 1261 35  # the minimise button
    sleep 0.8
    for w in "$main" "$w1" "$w2"; do [ "$(wm_state "$w")" = Iconic ] || fail "window $w was not minimised"; done
    wmctrl -i -a "$main"  # the strip restored from the window manager's list
    sleep 1
    for w in "$main" "$w1" "$w2"; do [ "$(wm_state "$w")" = Normal ] || fail "window $w stayed $(wm_state "$w")"; done
}

case_switch_after_minimise() {
    start_program
    open_into 1 "$work/photo.bmp"
    local w1
    w1=$(window "^Окно 1$") || fail "picture window 1 did not appear"
    xdotool windowminimize "$w1"
    sleep 0.8
    [ "$(wm_state "$w1")" = Iconic ] || fail "the window manager did not minimise window 1"
    click_strip 1066 24  # "Окно 1" off
    click_strip 1066 24  # and on
    sleep 0.5
    [ "$(wm_state "$w1")" = Normal ] || fail "the switch showed window 1 $(wm_state "$w1")"
}

# The frame's maximise button, left of its close button.
press_maximise() {
    local left top width _
    read -r left top width _ < <(frame_bounds "$1")
    xdotool mousemove $((left + width - 26)) $((top + 9)) click 1
    sleep 1
}

case_maximise_restore() {
    start_program
    open_into 1 "$work/photo.bmp"
    local w1 before maximised after
    w1=$(window "^Окно 1$") || fail "picture window 1 did not appear"
    sleep 0.5
    before=$(frame_bounds "$w1")
    press_maximise "$w1"
    maximised=$(frame_bounds "$w1")
    read -r _ _ width height <<<"$maximised"
    [ "$width" -ge 1014 ] && [ "$height" -ge 700 ] || fail "maximised to $maximised, was $before"
    press_maximise "$w1"
    after=$(frame_bounds "$w1")
    [ "$after" = "$before" ] || fail "restored to $after, was $before"
}

# "Обрезка по выделению" on a dragged selection, then save: the file holds
# exactly the crop, nothing of the old picture around it.
case_crop_save() {
    start_program
    open_into 1 "$work/photo.bmp"
    local w1 index
    w1=$(window "^Окно 1$") || fail "picture window 1 did not appear"
    drag "$w1" 20 15 60 40 120 75
    index=$(cd "$bindir" && ./kartina-batch functions | grep -n '^Обрезка по выделению$' | cut -d: -f1)
    [ -n "$index" ] || fail "no crop function is listed"
    xdotool mousemove --window "$main" 200 34 click 1
    xdotool key ctrl+a BackSpace
    for _ in $(seq "$index"); do xdotool key Down; done
    sleep 0.3
    click_strip 50 32  # "Применить к окну 1"
    sleep 1
    save_from 1 "$work/crop.bmp"
    # The file appears whole when the save has flushed it, which a loaded
    # disk may delay past the dialog's closing.
    for _ in $(seq 50); do [ -s "$work/crop.bmp" ] && break; sleep 0.2; done
    [ -s "$work/crop.bmp" ] || fail "nothing was saved"
    local size
    size=$(identify -format '%wx%h' "$work/crop.bmp")
    # The drag went from (20, 15) to (120, 75), edges inclusive.
    [ "$size" = 101x61 ] || fail "saved $size, expected the 101x61 crop"
    convert "$work/photo.bmp" -crop 101x61+20+15 +repage BMP3:"$work/expected.bmp"
    [ "$(compare -metric AE "$work/crop.bmp" "$work/expected.bmp" null: 2>&1)" = 0 ] || fail "the saved pixels are not the crop"
}

# A right click on a mid-grey picture: the panel's caption is written dark on
# it, not in the nearly equal inverse.
case_panel_grey() {
    start_program
    open_into 1 "$work/grey.bmp"
    local w1
    w1=$(window "^Окно 1$") || fail "picture window 1 did not appear"
    xdotool mousemove --window "$w1" 30 30 click 3
    sleep 0.7
    import -window "$main" "$work/strip.png"
    # The panel: 115x55 at 150 pixels from the strip's right end.
    convert "$work/strip.png" -crop 109x49+1133+5 +repage "$work/panel.png"
    local darkest
    darkest=$(convert "$work/panel.png" -colorspace gray -format '%[fx:int(255*minima+0.5)]' info:)
    [ "$darkest" -le 40 ] || fail "the caption's darkest pixel is $darkest on the grey panel"
}

# The grey level (0 to 255) of one pixel of a screenshot.
grey_at() { convert "$1" -format "%[fx:int(255*p{$2,$3}.intensity+0.5)]" info:; }

# A portrait photo opens upright: the window is tall and the mark is at the
# top right.
case_portrait_upright() {
    start_program
    open_into 1 "$work/portrait.jpg"
    local w1 width height
    w1=$(window "^Окно 1$") || fail "picture window 1 did not appear"
    sleep 0.7
    read -r width height < <(xwininfo -id "$w1" | sed -n 's/^ *\(Width\|Height\): *//p' | tr '\n' ' ')
    # The window's own area holds the 200x300 picture and a little frame.
    [ "$width" -ge 200 ] && [ "$width" -lt 240 ] && [ "$height" -ge 300 ] && [ "$height" -lt 340 ] ||
        fail "the window is ${width}x$height, not a little over 200x300"
    import -window "$w1" "$work/portrait.png"
    [ "$(grey_at "$work/portrait.png" 185 15)" -le 40 ] || fail "no mark at the top right"
    [ "$(grey_at "$work/portrait.png" 15 15)" -ge 120 ] || fail "the mark is at the top left: the photo lies on its side"
    [ "$(grey_at "$work/portrait.png" 15 285)" -ge 120 ] || fail "a mark at the bottom left"
}

# An open that fails keeps the picture that was there: the window still
# shows it, and a save writes it.
case_failed_open_keeps() {
    start_program
    open_into 1 "$work/photo.bmp"
    local w1
    w1=$(window "^Окно 1$") || fail "picture window 1 did not appear"
    sleep 0.5
    import -window "$w1" "$work/before.png"
    open_into 1 "$work/notapic.jpg"
    close_box "$(box Kartina)" ok
    sleep 0.5
    xdotool search --onlyvisible --name "^Окно 1$" >/dev/null || fail "window 1 was hidden"
    import -window "$w1" "$work/after.png"
    [ "$(compare -metric AE "$work/before.png" "$work/after.png" null: 2>&1)" = 0 ] || fail "the window shows something else"
    save_from 1 "$work/kept.bmp"
    for _ in $(seq 50); do [ -s "$work/kept.bmp" ] && break; sleep 0.2; done
    [ "$(compare -metric AE "$work/kept.bmp" "$work/photo.bmp" null: 2>&1)" = 0 ] || fail "the save did not write the kept picture"
}

make_pictures
case $case_name in
    jpeg_error_ok) case_box_after_open "$work/notapic.jpg" Kartina ok ;;
    jpeg_error_escape) case_box_after_open "$work/notapic.jpg" Kartina escape ;;
    jpeg_error_close) case_box_after_open "$work/notapic.jpg" Kartina close ;;
    stream_read_error) case_box_after_open "$work/cut.bmp" Kartina close ;;
    cannot_open) case_box_after_open "$work/missing.bmp" Kartina escape ;;
    unsupported_format) case_box_after_save "$work/photo.png" Error close ;;
    cannot_create) case_box_after_save "$work/photo.bmp/inside.bmp" Kartina ok ;;
    replace_yes) case_replace_question yes written ;;
    replace_no) case_replace_question no kept ;;
    replace_escape) case_replace_question escape kept ;;
    minimise_restore) case_minimise_restore ;;
    switch_after_minimise) case_switch_after_minimise ;;
    maximise_restore) case_maximise_restore ;;
    crop_save) case_crop_save ;;
    panel_grey) case_panel_grey ;;
    portrait_upright) case_portrait_upright ;;
    failed_open_keeps) case_failed_open_keeps ;;
    *) echo "unknown case $case_name"; exit 2 ;;
esac
echo "desktop $case_name: passed"
exit 0
