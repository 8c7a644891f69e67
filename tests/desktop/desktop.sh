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
# scaled_<screen width>_<ratio>: the screens 1024x768, 1366x768, 1920x1080.
case $case_name in
    scaled_1024_*) screen=1024x768 ;;
    scaled_1366_*) screen=1366x768 ;;
    scaled_1920_*) screen=1920x1080 ;;
esac
kartina_start_x --size "$screen" || { echo "skipped: no X server can be started"; exit 77; }

fail() {
    echo "desktop $case_name: $*"
    import -window root "$work/failed.png" 2>/dev/null && cp "$work/failed.png" "${KARTINA_DESKTOP_SHOTS:-/tmp}/kartina-$case_name.png" 2>/dev/null
    exit 1
}

# ---- the program and its windows ----

# Where the strip's controls lie comes from the program itself, laid out on
# this screen at this scale before the program starts.
start_program() {  # [program arguments]
    read_layout "$bindir/kartina-layout" ${SCALE:+QT_SCALE_FACTOR=$SCALE} || fail "the strip's layout is not known"
    (cd "$work" && exec env -u QT_QPA_PLATFORM QT_QPA_PLATFORM=xcb HOME="${HOME:-}" ${SCALE:+QT_SCALE_FACTOR=$SCALE} "$bindir/kartina" "$@" >"$work/program.log" 2>&1) &
    app=$!
    main=$(window "^Kartina$") || fail "the strip did not appear: $(cat "$work/program.log")"
    wait_still "$main" || fail "the strip did not settle"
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

# A window's own area on the screen: left top width height.
client_bounds() {
    xwininfo -id "$1" | sed -n 's/^ *\(Absolute upper-left [XY]\|Width\|Height\): *\(-*[0-9]*\)/\2/p' | tr '\n' ' '
}

# Brings a window to the front with the keyboard focus, for the keys that follow.
activate() {  # window
    focus_window "$1" ||
        fail "window $1 did not take the focus; $(xdotool getwindowfocus) has it: $(xdotool getwindowfocus getwindowname)"
}

# Under heavy parallel load the file dialog has been seen squeezed to 60
# pixels high some time after it showed, its name field hidden (cause not yet
# found; noted for the window code). A user would enlarge it, and so does this.
dialog_height() { xwininfo -id "$1" 2>/dev/null | sed -n 's/^ *Height: *//p'; }
tall_enough() { [ "$(dialog_height "$1")" -ge 200 ]; }
enlarge_if_squeezed() {
    local dialog height
    dialog=$(xdotool search --onlyvisible --name "^$1$" 2>/dev/null | head -1)
    height=$(dialog_height "$dialog")
    if [ -n "$height" ] && [ "$height" -lt 200 ]; then
        echo "desktop $case_name: the dialog \"$1\" was $height pixels high; enlarged"
        xdotool windowsize "$dialog" 640 420
        wait_until 5 tall_enough "$dialog" || fail "the dialog \"$1\" stayed $(dialog_height "$dialog") pixels high"
    fi
}

# Presses the strip's control $1 that opens the dialog titled $2, types the
# file name $3 into the dialog and accepts it. On a loaded machine a click or
# a key can come before the window is ready for it, so each is repeated until
# it shows.
through_file_dialog() {  # control title file
    local try dialog
    for try in 1 2 3; do
        click_control "$1" || fail "no control \"$1\""
        appears "^$2$" 60 && break
        [ "$try" = 3 ] && fail "the dialog \"$2\" did not appear"
    done
    dialog=$(window "^$2$") && focus_window "$dialog" || fail "the dialog \"$2\" did not take the focus"
    for try in 1 2 3; do
        enlarge_if_squeezed "$2"
        # The name field has the focus; what a lost key left there is replaced.
        xdotool key ctrl+a
        xdotool type --delay 5 "$3"
        xdotool key Return
        wait_gone "^$2$" && return 0
    done
    fail "the dialog \"$2\" did not close"
}

open_into() { through_file_dialog "Открыть рисунок в окно $1" "Открыть рисунок" "$2"; }  # window file
save_from() { through_file_dialog "Сохранить окно $1" "Сохранить рисунок" "$2"; }  # window file

# The box the program shows now, found by its title: the program's own
# ("Kartina"), or "Error" or "Подтверждение".
box_shown() { xdotool search --onlyvisible --name "^$1$" 2>/dev/null | grep -vx "$main" | head -1; }
box_shows() { [ -n "$(box_shown "$1")" ]; }
box() {
    wait_until 15 box_shows "$1" || fail "no box \"$1\" appeared"
    box_shown "$1"
}

# Closes a box one way: ok (Return), escape, close (the frame's close
# button), yes, no; returns once the box has gone.
close_box() {  # window way
    local left top width _
    activate "$1"
    case $2 in
        ok) xdotool key Return ;;
        escape) xdotool key Escape ;;
        close)
            # openbox's close button, at the right end of its title bar
            read -r left top width _ < <(frame_bounds "$1")
            xdotool mousemove $((left + width - 10)) $((top + 9)) click 1 ;;
        yes) xdotool key Return ;;  # "Да" is the default button
        no) xdotool key alt+Cyrillic_en ;;  # "&Нет"; the key is given by cyrillic_keys
    esac
    wait_closed "$1" || fail "the box did not close ($2)"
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
    cyrillic_keys "$work" || fail "the keyboard map cannot be changed"
    start_program
    open_into 1 "$work/photo.bmp"
    cp "$work/grey.bmp" "$work/copy.bmp"
    save_from 1 "$work/copy"
    local question
    question=$(box "Подтверждение")
    import -window "$question" "$work/question.png"
    close_box "$question" "$1"
    if [ "$2" = written ]; then
        wait_until 10 _not cmp -s "$work/copy.bmp" "$work/grey.bmp" || fail "Yes did not write the file"
        still_answers
    else
        # Once the program has answered the next open, the question's
        # answer is behind it: a save it made would be in the file.
        still_answers
        cmp -s "$work/copy.bmp" "$work/grey.bmp" || fail "the file was replaced without a Yes"
    fi
}

case_minimise_restore() {
    start_program
    open_into 1 "$work/photo.bmp"
    open_into 2 "$work/grey.bmp"
    local w1 w2
    w1=$(window "^Окно 1$") && w2=$(window "^Окно 2$") || fail "the picture windows did not appear"
    click_control "Свернуть все окна"
    for w in "$main" "$w1" "$w2"; do wait_state "$w" Iconic || fail "window $w was not minimised"; done
    wmctrl -i -a "$main"  # the strip restored from the window manager's list
    for w in "$main" "$w1" "$w2"; do wait_state "$w" Normal || fail "window $w stayed $(wm_state "$w")"; done
}

case_switch_after_minimise() {
    start_program
    open_into 1 "$work/photo.bmp"
    local w1
    w1=$(window "^Окно 1$") || fail "picture window 1 did not appear"
    xdotool windowminimize "$w1"
    wait_state "$w1" Iconic || fail "the window manager did not minimise window 1"
    click_control "Окно 1"  # off
    wait_until 6 _not _in_state "$w1" Iconic || fail "the switch did not hide window 1"
    click_control "Окно 1"  # and on
    wait_state "$w1" Normal || fail "the switch showed window 1 $(wm_state "$w1")"
}

# The frame's maximise button, left of its close button (openbox's title
# bar); returns once the window has changed its bounds and lies still.
press_maximise() {
    local left top width _ before
    before=$(frame_bounds "$1")
    read -r left top width _ <<<"$before"
    xdotool mousemove $((left + width - 26)) $((top + 9)) click 1
    wait_until 10 bounds_differ "$1" "$before" && wait_still "$1"
}
bounds_differ() { [ "$(frame_bounds "$1")" != "$2" ]; }

case_maximise_restore() {
    start_program
    open_into 1 "$work/photo.bmp"
    local w1 before maximised after
    w1=$(window "^Окно 1$") || fail "picture window 1 did not appear"
    wait_still "$w1" || fail "picture window 1 did not settle"
    before=$(frame_bounds "$w1")
    press_maximise "$w1" || fail "the maximise button did not change window 1"
    maximised=$(frame_bounds "$w1")
    read -r _ _ width height <<<"$maximised"
    [ "$width" -ge 1014 ] && [ "$height" -ge 700 ] || fail "maximised to $maximised, was $before"
    press_maximise "$w1" || fail "the second press did not change window 1"
    after=$(frame_bounds "$w1")
    [ "$after" = "$before" ] || fail "restored to $after, was $before"
}

# Picks a function of the list by its place (as a user would with the arrow
# keys) and presses "Применить к окну 1"; returns once window 1's caption
# says the run is over. (The keys and the click reach the program in the
# order given, so the click picks what the keys chose.)
apply_to_1() {  # window-1 function
    local index
    index=$(cd "$bindir" && ./kartina-batch functions | grep -n "^$2\$" | cut -d: -f1)
    [ -n "$index" ] || fail "no function $2 is listed"
    click_for_keys "Доступные функции" || fail "the strip did not take the focus"
    xdotool key ctrl+a BackSpace
    for _ in $(seq "$index"); do xdotool key Down; done
    click_control "Применить к окну 1"
    wait_title "$1" "Окно 1" || fail "the function $2 did not end"
}

# "Обрезка по выделению" on a dragged selection, then save: the file holds
# exactly the crop, nothing of the old picture around it.
case_crop_save() {
    start_program
    open_into 1 "$work/photo.bmp"
    local w1
    w1=$(window "^Окно 1$") || fail "picture window 1 did not appear"
    drag "$w1" 20 15 60 40 120 75
    apply_to_1 "$w1" "Обрезка по выделению"
    save_from 1 "$work/crop.bmp"
    # The file appears whole when the save has flushed it, which a loaded
    # disk may delay past the dialog's closing.
    wait_file "$work/crop.bmp" || fail "nothing was saved"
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
    local w1 left top width height
    w1=$(window "^Окно 1$") || fail "picture window 1 did not appear"
    read -r left top width height < <(control "Цвет для функций и цветового ключа: двойной щелчок открывает выбор цвета")
    xdotool mousemove --window "$w1" 30 30 click 3
    # Inside the panel's edge: the picked grey, once the panel shows it.
    wait_until 10 window_shows "$main" $((left + 4)) $((top + 4)) '#808080' || fail "the panel did not take the grey"
    import -window "$main" "$work/strip.png"
    convert "$work/strip.png" -crop $((width - 6))x$((height - 6))+$((left + 3))+$((top + 3)) +repage "$work/panel.png"
    local darkest
    darkest=$(convert "$work/panel.png" -colorspace gray -format '%[fx:int(255*minima+0.5)]' info:)
    [ "$darkest" -le 40 ] || fail "the caption's darkest pixel is $darkest on the grey panel"
}

# ---- zoom, the strip kept clear, no settings ----

# A picture of four coloured quarters, each a known colour.
make_quarters() {  # file width height
    local w=$2 h=$3
    convert -size "${w}x${h}" xc:'#ff0000' \
        -fill '#00c000' -draw "rectangle $((w / 2)),0 $((w - 1)),$((h / 2 - 1))" \
        -fill '#0000ff' -draw "rectangle 0,$((h / 2)) $((w / 2 - 1)),$((h - 1))" \
        -fill '#ffff00' -draw "rectangle $((w / 2)),$((h / 2)) $((w - 1)),$((h - 1))" BMP3:"$1"
}

# The colour of a screen pixel as #rrggbb.
screen_colour() {  # shot x y
    convert "$1" -crop "1x1+$2+$3" +repage -format '#%[hex:p{0,0}]' info: | cut -c1-7 | tr 'A-F' 'a-f'
}

# Whether a pixel of a window (root: the screen) shows a colour now.
window_shows() {  # window x y #rrggbb
    import -window "$1" "$work/look.png" 2>/dev/null && [ "$(screen_colour "$work/look.png" "$2" "$3")" = "$4" ]
}
window_lacks() { ! window_shows "$@"; }

# The part of window 1 a 3000x2000 picture fills when fitted to it: width height.
fitted_size() {  # window width, window height
    awk -v w="$1" -v h="$2" 'BEGIN { z = w / 3000; if (h / 2000 < z) z = h / 2000; printf "%d %d", 3000 * z, 2000 * z }'
}

# Ctrl+9 fits a 3000x2000 picture in window 1: all four quarters show, in
# their places; Ctrl+0 brings back 100 %, where only the top-left quarter
# shows; Ctrl+wheel zooms out about the pointer.
case_zoom_fit() {
    make_quarters "$work/big.bmp" 3000 2000
    start_program
    open_into 1 "$work/big.bmp"
    local w1 left top width height shown_w shown_h
    w1=$(window "^Окно 1$") || fail "picture window 1 did not appear"
    wait_still "$w1" || fail "picture window 1 did not settle"
    read -r left top width height < <(client_bounds "$w1")
    read -r shown_w shown_h < <(fitted_size "$width" "$height")
    activate "$w1"
    xdotool mousemove --window "$w1" 100 100
    xdotool key ctrl+9
    # The yellow quarter at the bottom right is the sign of the fit; then
    # every quarter is checked in one screenshot.
    wait_until 10 window_shows root $((left + shown_w - 3)) $((top + shown_h - 3)) '#ffff00' || fail "Ctrl+9 did not fit the picture"
    import -window root "$work/fitted.png"
    cp "$work/fitted.png" "${KARTINA_DESKTOP_SHOTS:-/tmp}/kartina-zoom-fitted.png" 2>/dev/null
    # Fitted to the client area: 3000x2000 at the largest zoom that fits.
    for spot in "red 1 1" "green $((shown_w - 3)) 2" "blue 2 $((shown_h - 3))" "yellow $((shown_w - 3)) $((shown_h - 3))"; do
        set -- $spot
        local expected
        case $1 in red) expected='#ff0000' ;; green) expected='#00c000' ;; blue) expected='#0000ff' ;; yellow) expected='#ffff00' ;; esac
        [ "$(screen_colour "$work/fitted.png" $((left + $2)) $((top + $3)))" = "$expected" ] ||
            fail "fitted: the $1 quarter is not at ($2, $3) of the window"
    done
    [ "$(xdotool getwindowname "$w1")" = "Окно 1" ] || [ "$(xdotool getwindowname "$w1")" = " (0 0 3000 2000)" ] ||
        fail "the caption became $(xdotool getwindowname "$w1")"
    xdotool key ctrl+0
    wait_until 10 window_shows root $((left + width - 30)) $((top + height - 30)) '#ff0000' ||
        fail "at 100 % the bottom right of the window is not the red quarter"
    xdotool mousemove --window "$w1" 10 10
    xdotool keydown ctrl click 5 click 5 click 5 click 5 click 5 keyup ctrl  # 1 -> 2/3 -> 1/2 -> 1/3 -> 1/4 -> 1/8
    # at 12.5 % the picture is 375x250 from the window's corner
    wait_until 10 window_shows root $((left + 370)) $((top + 245)) '#ffff00' || fail "Ctrl+wheel did not zoom out to 12.5 %"
}

# In overlay mode over a fitted picture, the preview follows the pointer:
# where it was is the picture again, it goes when the pointer leaves the
# window and comes back when it returns.
preview_moved() {  # left top
    window_shows root $(($1 + 310)) $(($2 + 210)) '#ff00ff' && screen_colour "$work/look.png" $(($1 + 70)) $(($2 + 70)) | grep -qx '#ff0000'
}
case_preview_fitted() {
    make_quarters "$work/big.bmp" 3000 2000
    convert -size 600x400 xc:'#ff00ff' BMP3:"$work/stamp.bmp"
    start_program
    open_into 2 "$work/stamp.bmp"
    open_into 1 "$work/big.bmp"
    local w1 w2 left top width height shown_w shown_h
    w2=$(window "^Окно 2$") || fail "picture window 2 did not appear"
    w1=$(window "^Окно 1$") || fail "picture window 1 did not appear"
    wait_still "$w1" || fail "picture window 1 did not settle"
    read -r left top width height < <(client_bounds "$w1")
    read -r shown_w shown_h < <(fitted_size "$width" "$height")
    click_control "Режим наложения"  # the whole of picture 2 is the overlay
    activate "$w1"
    xdotool mousemove --window "$w1" 50 50
    xdotool key ctrl+9
    wait_until 10 window_shows root $((left + shown_w * 3 / 4)) $((top + shown_h * 3 / 4)) '#ffff00' || fail "Ctrl+9 did not fit the picture"
    # Each move once the preview shows at the last one: moves still queued
    # together would reach the program as one.
    for p in "60 60" "120 90" "300 200"; do
        set -- $p
        xdotool mousemove --window "$w1" "$1" "$2"
        wait_until 10 window_shows root $((left + $1 + 10)) $((top + $2 + 10)) '#ff00ff' || fail "no preview at ($1, $2)"
    done
    wait_until 10 preview_moved "$left" "$top" || {
        [ "$(screen_colour "$work/look.png" $((left + 310)) $((top + 210)))" = '#ff00ff' ] || fail "no preview at the pointer"
        fail "the first preview was left behind"
    }
    cp "$work/look.png" "${KARTINA_DESKTOP_SHOTS:-/tmp}/kartina-preview-fitted.png" 2>/dev/null
    local screen_w screen_h
    read -r screen_w screen_h < <(xdotool getdisplaygeometry)
    xdotool mousemove $((screen_w - 10)) $((screen_h - 10))  # off every window
    wait_until 10 window_lacks root $((left + 310)) $((top + 210)) '#ff00ff' || fail "the preview stayed when the pointer left"
    xdotool mousemove --window "$w1" 150 120
    wait_until 10 window_shows root $((left + 160)) $((top + 130)) '#ff00ff' || fail "the preview did not come back"
}

# A maximised picture window fills the screen below the strip, whose buttons
# stay within reach.
case_maximise_strip() {
    start_program
    open_into 1 "$work/photo.bmp"
    local w1 strip_top top
    w1=$(window "^Окно 1$") || fail "picture window 1 did not appear"
    wait_still "$w1" || fail "picture window 1 did not settle"
    press_maximise "$w1" || fail "the maximise button did not change window 1"
    read -r _ top _ _ < <(frame_bounds "$w1")
    read -r _ strip_top _ _ < <(frame_bounds "$main")
    [ "$strip_top" = 0 ] || fail "the strip moved to $strip_top"
    [ "$top" -ge 60 ] || fail "the maximised window's frame starts at $top, over the strip"
    import -window root "$work/maximised.png"
    cp "$work/maximised.png" "${KARTINA_DESKTOP_SHOTS:-/tmp}/kartina-maximised.png" 2>/dev/null
    click_control "Окно 2"  # shows picture window 2
    window "^Окно 2$" >/dev/null || fail "the strip's switch did not show window 2"
    open_into 2 "$work/grey.bmp"
    window "^Окно 2$" >/dev/null || fail "the strip's open button did not open into window 2"
}

# Run with a fresh home: opening, saving and the dialogs leave nothing in
# the user's configuration folders.
case_fresh_home() {
    mkdir -p "$work/home"
    HOME="$work/home" XDG_CONFIG_HOME= start_program
    open_into 1 "$work/photo.bmp"
    save_from 1 "$work/copy.bmp"
    click_control "Закрыть программу"
    wait_ended "$app" || fail "the program did not end"
    local left
    left=$(find "$work/home/.config" "$work/home/.local/share" -mindepth 1 2>/dev/null)
    [ -z "$left" ] || fail "written under the configuration folders: $left"
}

# The strip at a scale factor: as high as its rows (one, or two when the
# screen is too narrow for one), reserved from the window manager, with the
# picture windows opening below it; the function list ends before the
# right-hand group begins (a column of plain button face between them).
case_scaled() {  # screen-width ratio
    local rows
    rows=$(awk -v w="$1" -v r="$2" 'BEGIN { W = int(w / r); print (W - 524 < 150) ? 2 : 1 }')
    shift
    set -- "$1" "$rows"
    SCALE=$1 start_program
    local strip_w strip_h expected
    read -r _ _ strip_w strip_h < <(frame_bounds "$main")
    expected=$(awk -v r="$1" -v n="$2" 'BEGIN { printf "%d", 60 * n * r + 0.5 }')
    [ "$strip_h" = "$expected" ] || fail "the strip is $strip_h high, expected $expected"
    xprop -id "$main" _NET_WM_STRUT_PARTIAL | grep -q "= 0, 0, $expected," || fail "the strut is not the strip's height"
    open_into 1 "$work/photo.bmp"
    local w1 top
    w1=$(window "^Окно 1$") || fail "picture window 1 did not appear"
    wait_still "$w1" || fail "picture window 1 did not settle"
    read -r _ top _ _ < <(frame_bounds "$w1")
    [ "$top" -ge "$expected" ] || fail "picture window 1 opened at $top, over the strip"
    import -window root "$work/scaled.png"
    cp "$work/scaled.png" "${KARTINA_DESKTOP_SHOTS:-/tmp}/kartina-$case_name.png" 2>/dev/null
    # The column two of the toolkit's pixels left of the right-hand group
    # (whose left end is the transparency field's), over the group's row,
    # holds nothing but the button face.
    local group_left gap_x colours
    read -r group_left _ < <(control "Прозрачность, процентов")
    gap_x=$(awk -v x="$group_left" -v r="$1" 'BEGIN { printf "%d", x - 2 * r }')
    colours=$(convert "$work/scaled.png" -crop "1x$((expected / $2 - 4))+$gap_x+$((expected - expected / $2 + 2))" +repage -unique-colors -format '%k' info:)
    [ "$colours" = 1 ] || fail "something lies between the function list and the right-hand group at x = $gap_x"
    # The layout the clicks go by holds at this scale: the switch of the
    # right-hand group is where kartina-layout says.
    click_control "Окно 2"
    window "^Окно 2$" >/dev/null || fail "\"Окно 2\" is not where kartina-layout puts it: $(control "Окно 2")"
}

# A function that never returns: the windows stay live, Escape ends it, the
# error box follows, and undo gives back the picture exactly as opened. The
# box that asks after two seconds closes with "Ждать" and the call goes on.
type_function() {
    click_for_keys "Доступные функции" || fail "the strip did not take the focus"
    xdotool key ctrl+a BackSpace
    xdotool type --delay 5 "$1"
}

case_cancel_endless() {  # ask?
    mkdir -p "$work/modules"
    cp "$bindir"/*.dll "$bindir/../test-modules/misbehave.dll" "$work/modules/"
    start_program --modules "$work/modules"
    open_into 1 "$work/photo.bmp"
    window "^Окно 1$" >/dev/null || fail "picture window 1 did not appear"
    type_function hang
    click_control "Применить к окну 1"
    window "^Выполняется функция...$" >/dev/null || fail "the caption did not say the function runs"
    if [ "$1" = ask ]; then
        local asked
        asked=$(box Kartina)
        wait_still "$asked"
        sleep 0.3  # the box's first paint leaves no sign; the shot is for people
        import -window root "${KARTINA_DESKTOP_SHOTS:-/tmp}/kartina-cancel-box.png" 2>/dev/null
        close_box "$asked" escape  # "Ждать"
        xdotool search --onlyvisible --name "^Выполняется функция...$" >/dev/null || fail "waiting did not let the call go on"
    fi
    activate "$main"
    xdotool key Escape
    close_box "$(box Kartina)" ok
    window "^Окно 1$" >/dev/null || fail "the caption did not come back"
    wait_until 5 grep -q 'was ended by the user' "$work/program.log" || fail "standard error did not tell: $(cat "$work/program.log")"
    activate "$main"
    xdotool key ctrl+z
    save_from 1 "$work/undone.bmp"
    wait_file "$work/undone.bmp" || fail "nothing was saved"
    [ "$(compare -metric AE "$work/undone.bmp" "$work/photo.bmp" null: 2>&1)" = 0 ] || fail "undo did not restore the picture"
    running || fail "the program ended"
}

# A function run never saved: closing the program (Ctrl+Q, or the window
# manager's close of the strip) asks once; Нет keeps it running, Да ends it.
case_unsaved_close() {  # ctrl_q|window_manager no|yes
    cyrillic_keys "$work" || fail "the keyboard map cannot be changed"
    start_program
    open_into 1 "$work/photo.bmp"
    window "^Окно 1$" >/dev/null || fail "picture window 1 did not appear"
    type_function "Инверсия"
    click_control "Применить к окну 1"
    # The caption shows the run, if it shows it long enough to be seen, and
    # then "Окно 1" again; the keys below reach the program after the click.
    window "^Окно 1$" >/dev/null || fail "the function did not run"
    activate "$main"
    case $1 in
        ctrl_q) xdotool key ctrl+q ;;
        window_manager) wmctrl -i -c "$main" ;;
    esac
    local question
    question=$(box "Подтверждение")
    import -window root "${KARTINA_DESKTOP_SHOTS:-/tmp}/kartina-unsaved-question.png" 2>/dev/null
    close_box "$question" "$2"
    if [ "$2" = no ]; then
        wait_gone "^Подтверждение$" || fail "the question did not close"
        # The strip's switch answered: the program is past the question.
        click_control "Окно 2"
        window "^Окно 2$" >/dev/null || fail "the program no longer answers after Нет"
        running || fail "Нет ended the program"
        xdotool search --onlyvisible --name "^Kartina$" | grep -qx "$main" || fail "the strip went away"
    else
        wait_ended "$app" || fail "Да did not end the program"
    fi
    return 0
}

# Saves that an attacker or a limit spoils, through the real dialogs: the
# box tells, the files stay. KARTINA_DESKTOP_SHOTS keeps a screenshot of it.
need_root() { [ "$(id -u)" = 0 ] || { echo "skipped: needs root (another user plants the link)"; exit 77; }; }
as_user() { setpriv --reuid "$1" --regid "$1" --clear-groups -- "${@:2}"; }

# The dialog asks before replacing the name the link holds; the save, yes
# answered, is refused: the planted link is never followed.
case_planted_link() {
    need_root
    chmod 755 "$work"
    mkdir "$work/sticky" && chmod 1777 "$work/sticky"
    echo "my notes" >"$work/notes.txt"
    as_user 4002 ln -s "$work/notes.txt" "$work/sticky/shot.bmp"
    start_program
    open_into 1 "$work/photo.bmp"
    save_from_replacing 1 "$work/sticky/shot.bmp"
    local shown
    shown=$(box Kartina) || fail "no box"
    shoot planted_link
    close_box "$shown" ok
    [ "$(cat "$work/notes.txt")" = "my notes" ] || fail "the planted link was followed"
    still_answers
}

# A file-size limit below the picture: the save's box, the old file intact,
# the program alive.
case_file_size_limit() {
    convert -size 600x400 gradient:red-blue BMP3:"$work/large.bmp"
    echo old >"$work/out.bmp"
    ulimit -f 100
    start_program
    open_into 1 "$work/large.bmp"
    save_from_replacing 1 "$work/out.bmp"
    local shown
    shown=$(box Kartina) || fail "no box"
    shoot file_size_limit
    close_box "$shown" ok
    [ "$(cat "$work/out.bmp")" = old ] || fail "out.bmp was changed"
    [ -z "$(find "$work" -maxdepth 1 -name '.kartina-*')" ] || fail "a temporary file is left"
    running || fail "the program ended"
}

# Another user's file with a second hard link: rewritten in place, its
# owner and the other link kept, no box.
case_shared_file() {
    need_root
    cp "$work/grey.bmp" "$work/pic.bmp"
    ln "$work/pic.bmp" "$work/other-link.bmp"
    chown 4002:4002 "$work/pic.bmp"
    start_program
    open_into 1 "$work/photo.bmp"
    save_from_replacing 1 "$work/pic.bmp"
    wait_until 10 _not cmp -s "$work/pic.bmp" "$work/grey.bmp" || fail "pic.bmp was not written"
    wait_file "$work/pic.bmp" || fail "pic.bmp was not written whole"
    # A box would hold the strip's switch back: once it has shown window 2,
    # the save is over without one.
    click_control "Окно 2"
    window "^Окно 2$" >/dev/null || fail "the strip did not answer after the save"
    [ "$(xdotool search --onlyvisible --name '^Kartina$' | wc -l)" -gt 1 ] && fail "a box appeared"
    cmp -s "$work/pic.bmp" "$work/other-link.bmp" || fail "the other hard link keeps the old picture"
    [ "$(stat -c %u "$work/pic.bmp")" = 4002 ] || fail "pic.bmp changed owner"
    shoot shared_file
}

# The save dialog with a name that exists: the dialog's own question is
# answered yes.
save_from_replacing() {  # window file
    local try dialog
    for try in 1 2 3; do
        click_control "Сохранить окно $1"
        appears "^Сохранить рисунок$" 60 && break
        [ "$try" = 3 ] && fail "the save dialog did not appear"
    done
    dialog=$(window "^Сохранить рисунок$") || fail "the save dialog did not appear"
    focus_window "$dialog" || fail "the save dialog did not take the focus"
    enlarge_if_squeezed "Сохранить рисунок"
    xdotool key ctrl+a
    xdotool type --delay 5 "$2"
    xdotool key Return
    # The dialog asks before replacing, its "Нет" the default: "Да" is
    # clicked, the left of the question's two buttons, once the question
    # shows (late on a loaded machine); done when the dialog has closed.
    local question width height
    for _ in $(seq 40); do
        sleep 0.3  # between looks, each of which clicks "Да" again if the question is still there
        xdotool search --onlyvisible --name "^Сохранить рисунок$" >/dev/null 2>&1 || return 0
        for question in $(xdotool search --onlyvisible --name "^Сохранить рисунок$" 2>/dev/null); do
            width=$(xwininfo -id "$question" 2>/dev/null | sed -n 's/^ *Width: *//p')
            height=$(xwininfo -id "$question" 2>/dev/null | sed -n 's/^ *Height: *//p')
            [ "${width:-1000}" -lt 400 ] || continue
            xdotool mousemove --window "$question" $((width * 43 / 100)) $((height - 25)) click 1 2>/dev/null
        done
    done
    fail "the save dialog did not close"
}

# A session recorded with --record (the strip framed in red meanwhile), the
# program then killed outright: the batch tool replays the recording into the
# very bytes the user saved.
case_record_replay() {
    start_program --record "$work/session.steps"
    wait_until 10 window_shows "$main" 0 30 "#d00000" || fail "the strip shows no sign of the recording"
    open_into 1 "$work/photo.bmp"
    local w1
    w1=$(window "^Окно 1$") || fail "picture window 1 did not appear"
    drag "$w1" 20 15 60 40 120 75
    apply_to_1 "$w1" "Инверсия"
    xdotool mousemove --window "$w1" 200 150 click 3  # the colour for the fill
    drag "$w1" 250 180 200 120 150 90
    apply_to_1 "$w1" "Заливка цветом"
    save_from 1 "$work/out.bmp"
    wait_file "$work/out.bmp" || fail "nothing was saved"
    # Killed once the save's step is in the recording.
    wait_until 10 grep -q "^save1 " "$work/session.steps" || fail "the save was not recorded: $(cat "$work/session.steps")"
    kill -9 "$app"
    wait "$app" 2>/dev/null
    app=
    mv "$work/out.bmp" "$work/saved.bmp"
    (cd "$work" && "$bindir/kartina-batch" --steps-from session.steps >"$work/replay.log" 2>&1) ||
        fail "the replay failed: $(cat "$work/replay.log") (steps: $(cat "$work/session.steps"))"
    cmp -s "$work/out.bmp" "$work/saved.bmp" || fail "the replayed file differs (steps: $(cat "$work/session.steps"))"
    grep -q '^drag1 20 15 120 75$' "$work/session.steps" || fail "the drag was not recorded as dragged: $(cat "$work/session.steps")"
}

# Ctrl+Shift+R on the strip asks for the file, frames the strip in red while
# the recording runs and stops it when pressed again.
case_record_key() {
    start_program
    local try
    local try dialog
    for try in 1 2 3; do
        activate "$main"
        xdotool key --clearmodifiers ctrl+shift+r
        appears "^Записать действия в файл$" 60 && break
        [ "$try" = 3 ] && fail "Ctrl+Shift+R asked for no file"
    done
    dialog=$(window "^Записать действия в файл$") && focus_window "$dialog" || fail "the dialog did not take the focus"
    enlarge_if_squeezed "Записать действия в файл"
    xdotool key ctrl+a
    xdotool type --delay 5 "$work/by-key.steps"
    xdotool key Return
    wait_gone "^Записать действия в файл$" || fail "the dialog did not close"
    wait_until 10 window_shows "$main" 0 30 "#d00000" || fail "the strip shows no sign of the recording"
    open_into 1 "$work/photo.bmp"
    wait_still "$(window "^Окно 1$")" || fail "picture window 1 did not appear"
    activate "$main"
    xdotool key --clearmodifiers ctrl+shift+r
    wait_until 10 window_lacks "$main" 0 30 "#d00000" || fail "the frame stayed after the recording stopped"
    open_into 2 "$work/grey.bmp"
    [ "$(grep -v '^#' "$work/by-key.steps")" = "open1 $work/photo.bmp" ] ||
        fail "the recording holds: $(cat "$work/by-key.steps")"
    window "^Окно 1$" >/dev/null || fail "the captions changed"
}

shoot() { import -window root "${KARTINA_DESKTOP_SHOTS:-/tmp}/kartina-$1.png" 2>/dev/null; }

# The grey level (0 to 255) of one pixel of a screenshot.
grey_at() { convert "$1" -format "%[fx:int(255*p{$2,$3}.intensity+0.5)]" info:; }
# Whether a window's pixel is dark now (its shot kept as portrait.png).
dark_at() { import -window "$1" "$work/portrait.png" 2>/dev/null && [ "$(grey_at "$work/portrait.png" "$2" "$3")" -le 40 ]; }

# A portrait photo opens upright: the window is tall and the mark is at the
# top right.
case_portrait_upright() {
    start_program
    open_into 1 "$work/portrait.jpg"
    local w1 width height
    w1=$(window "^Окно 1$") || fail "picture window 1 did not appear"
    wait_still "$w1" || fail "picture window 1 did not settle"
    read -r width height < <(xwininfo -id "$w1" | sed -n 's/^ *\(Width\|Height\): *//p' | tr '\n' ' ')
    # The window's own area holds the 200x300 picture and a little frame.
    [ "$width" -ge 200 ] && [ "$width" -lt 240 ] && [ "$height" -ge 300 ] && [ "$height" -lt 340 ] ||
        fail "the window is ${width}x$height, not a little over 200x300"
    # The mark is the sign of the picture's paint; the rest is checked on the same shot.
    wait_until 10 dark_at "$w1" 185 15 || fail "no mark at the top right"
    [ "$(grey_at "$work/portrait.png" 15 15)" -ge 120 ] || fail "the mark is at the top left: the photo lies on its side"
    [ "$(grey_at "$work/portrait.png" 15 285)" -ge 120 ] || fail "a mark at the bottom left"
}

# Whether a window shows the photo (its middle pixel the photo's), the shot
# kept as $2.
shows_photo() {  # window shot
    import -window "$1" "$work/$2" 2>/dev/null &&
        [ "$(screen_colour "$work/$2" 150 100)" = "$(screen_colour "$work/photo.bmp" 150 100)" ]
}
# Whether a window's shot now, kept as $3, is the shot $2.
same_shot() {  # window shot new-shot
    import -window "$1" "$work/$3" 2>/dev/null && [ "$(compare -metric AE "$work/$2" "$work/$3" null: 2>&1)" = 0 ]
}

# An open that fails keeps the picture that was there: the window still
# shows it, and a save writes it.
case_failed_open_keeps() {
    start_program
    open_into 1 "$work/photo.bmp"
    local w1
    w1=$(window "^Окно 1$") || fail "picture window 1 did not appear"
    wait_still "$w1" || fail "picture window 1 did not settle"
    wait_until 10 shows_photo "$w1" before.png || fail "window 1 does not show the picture"
    open_into 1 "$work/notapic.jpg"
    close_box "$(box Kartina)" ok
    xdotool search --onlyvisible --name "^Окно 1$" >/dev/null || fail "window 1 was hidden"
    # Where the box lay is painted anew in the program's own time.
    wait_until 10 same_shot "$w1" before.png after.png || fail "the window shows something else"
    save_from 1 "$work/kept.bmp"
    wait_file "$work/kept.bmp" || fail "nothing was saved"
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
    planted_link) case_planted_link ;;
    file_size_limit) case_file_size_limit ;;
    shared_file) case_shared_file ;;
    portrait_upright) case_portrait_upright ;;
    failed_open_keeps) case_failed_open_keeps ;;
    cancel_endless) case_cancel_endless now ;;
    cancel_after_asking) case_cancel_endless ask ;;
    zoom_fit) case_zoom_fit ;;
    maximise_strip) case_maximise_strip ;;
    fresh_home) case_fresh_home ;;
    preview_fitted) case_preview_fitted ;;
    unsaved_ctrl_q_no) case_unsaved_close ctrl_q no ;;
    unsaved_window_manager_yes) case_unsaved_close window_manager yes ;;
    record_replay) case_record_replay ;;
    record_key) case_record_key ;;
    scaled_*) IFS=_ read -r _ width ratio <<<"$case_name"; case_scaled "$width" "$ratio" ;;
    *) echo "unknown case $case_name"; exit 2 ;;
esac
echo "desktop $case_name: passed"
exit 0
