# What the scripts that drive the program on a virtual X server share.
# Sourced (by sh or bash) after kartina_start_x.
#
# Waiting: each helper looks at its condition every tenth of a second and
# gives up after its time limit (seconds; the default in brackets) with
# status 1, leaving the failure message to the caller.
#
#   wait_until SECONDS COMMAND [ARGS...]
#                   until COMMAND succeeds
#   window NAME [SECONDS]
#                   the first visible window whose name matches, printed [20]
#   appears NAME N  whether a visible window matching NAME shows within N
#                   tenths of a second
#   wait_gone NAME [SECONDS]
#                   until no visible window's name matches NAME [6]
#   wait_title WINDOW TITLE [SECONDS]
#                   until the name of WINDOW is TITLE [10]
#   wait_file FILE [SECONDS]
#                   until FILE is there and whole: not empty, a BMP as long
#                   as its header says, a JPEG ended by its end marker [10]
#   wait_closed WINDOW [SECONDS]
#                   until WINDOW is no longer shown (hidden or destroyed) [10]
#   wait_ended PID [SECONDS]
#                   until the process PID has ended [10]
#   wait_state WINDOW STATE [SECONDS]
#                   until the window manager has WINDOW in STATE: Normal,
#                   Iconic, or "" for withdrawn (hidden) [6]
#   wait_managed WINDOW [SECONDS]
#                   until WINDOW is viewable and the window manager has
#                   framed it [10]
#   wait_focus WINDOW [SECONDS]
#                   until WINDOW has the keyboard focus (the window manager
#                   gives it after a click, in its own time) [6]
#   wait_still WINDOW [SECONDS]
#                   until the frame of WINDOW lies where it lay a moment
#                   before: the window manager's and the program's placing
#                   done [10]
#
# The strip's controls, by their accessible names, from the program itself:
#
#   read_layout TOOL [NAME=VALUE...]
#                   runs TOOL (kartina-layout, built beside the program) on
#                   this display with the environment the program gets (the
#                   variables given, such as QT_SCALE_FACTOR=2), and keeps
#                   where it lays out each control of the strip; status 1
#                   when the tool failed
#   control NAME    the left, top, width and height of the strip's control
#                   NAME in the strip window's pixels; status 1 when there
#                   is none
#   click_control NAME [BUTTON]
#                   clicks (button 1 unless given) the middle of the control
#                   NAME in the strip window, whose id is in $main
#   focus_window WINDOW
#                   activates WINDOW until it has the keyboard focus, for
#                   the keys that follow; status 1 when it never had it
#   click_for_keys NAME
#                   clicks the control NAME until the strip has the keyboard
#                   focus, for the keys that follow (a window the program
#                   shows just then can take the focus back); status 1 when
#                   it never had it
#
# And:
#
#   drag WINDOW X1 Y1 X2 Y2 X3 Y3
#                   a left-button drag in WINDOW: pressed at (X1, Y1), moved
#                   through (X2, Y2), released at (X3, Y3)
#   cyrillic_keys FOLDER
#                   gives the letters of "Инверсия" keys of their own before
#                   the program starts: otherwise xdotool maps them on the
#                   fly, and the keyboard map changing under the running
#                   program holds up its input for a while (FOLDER keeps the
#                   map's file); status 1 when the map cannot be changed

# xdotool reads window names in the locale's character set: without a UTF-8
# locale (an empty environment, LANG=C) no Cyrillic title would ever match.
case "$(locale charmap 2>/dev/null)" in
    UTF-8) ;;
    *) LC_ALL=C.UTF-8; export LC_ALL ;;
esac

# ---- waiting on a condition ----

# The clock in tenths of a second; the limit may be a decimal, such as 0.5.
_tenths() { date +%s%1N; }
wait_until() {
    _wait_end=$(($(_tenths) + $(echo "$1" | awk '{ printf "%d", $1 * 10 }')))
    shift
    while :; do
        "$@" && return 0
        [ "$(_tenths)" -lt "$_wait_end" ] || return 1
        sleep 0.1  # between looks
    done
}

# A search can die of an X error when a window vanishes under it (a dialog
# closing), so it is simply repeated.
_first_visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
_visible() { [ -n "$(_first_visible "$1")" ]; }

window() {
    wait_until "${2:-20}" _visible "$1" && _first_visible "$1"
}

appears() {
    wait_until "$(echo "$2" | awk '{ print $1 / 10 }')" _visible "$1"
}

_not() { ! "$@"; }
wait_gone() { wait_until "${2:-6}" _not _visible "$1"; }

_has_title() { [ "$(xdotool getwindowname "$1" 2>/dev/null)" = "$2" ]; }
wait_title() { wait_until "${3:-10}" _has_title "$1" "$2"; }

# A BMP's header names the file's length in its bytes 2 to 5; a JPEG ends
# with the marker FF D9.
_bytes() { od -An -tx1 | tr -d ' \n'; }
_whole_file() {
    [ -s "$1" ] || return 1
    case $(head -c 2 "$1" | _bytes) in
        424d) [ "$(od -An -tu4 -j2 -N4 "$1" | tr -d ' ')" = "$(wc -c <"$1" | tr -d ' ')" ] ;;
        ffd8) [ "$(tail -c 2 "$1" | _bytes)" = ffd9 ] ;;
        *) return 0 ;;
    esac
}
wait_file() { wait_until "${2:-10}" _whole_file "$1"; }

_viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
wait_closed() { wait_until "${2:-10}" _not _viewable "$1"; }

_running() { kill -0 "$1" 2>/dev/null; }
wait_ended() { wait_until "${2:-10}" _not _running "$1"; }

_wm_state() { xprop -id "$1" WM_STATE 2>/dev/null | sed -n 's/.*window state: //p'; }
_in_state() { [ "$(_wm_state "$1")" = "$2" ]; }
wait_state() { wait_until "${3:-6}" _in_state "$1" "$2"; }

_managed() {
    _viewable "$1" && xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '='
}
wait_managed() { wait_until "${2:-10}" _managed "$1"; }

_focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
wait_focus() { wait_until "${2:-6}" _focused "$1"; }

_placed() { xwininfo -frame -id "$1" 2>/dev/null | sed -n 's/^ *\(Absolute\|Width\|Height\).*: *//p' | tr '\n' ' '; }
_lies_still() {
    _still_before=$(_placed "$1")
    sleep 0.3  # the moment between the two looks
    [ -n "$_still_before" ] && [ "$(_placed "$1")" = "$_still_before" ]
}
wait_still() { wait_managed "$1" "${2:-10}" && wait_until "${2:-10}" _lies_still "$1"; }

# ---- the strip's controls ----

read_layout() {
    _layout_tool=$1
    shift
    KARTINA_LAYOUT=${KARTINA_X_DIR:-${TMPDIR:-/tmp}}/layout.$$
    env -u QT_QPA_PLATFORM QT_QPA_PLATFORM=xcb "$@" "$_layout_tool" >"$KARTINA_LAYOUT" 2>"$KARTINA_LAYOUT.log" &&
        [ -s "$KARTINA_LAYOUT" ] || {
        echo "kartina-layout failed: $(cat "$KARTINA_LAYOUT.log")" >&2
        return 1
    }
}

control() {
    _bounds=$(awk -F '\t' -v name="$1" '$1 == name { print $2, $3, $4, $5; exit }' "${KARTINA_LAYOUT:?read_layout first}")
    [ -n "$_bounds" ] || {
        echo "the strip has no control named \"$1\"; it has: $(cut -f1 "$KARTINA_LAYOUT" | tr '\n' ',')" >&2
        return 1
    }
    echo "$_bounds"
}

click_control() {
    _place=$(control "$1") || return 1
    set -- "${2:-1}" $_place
    xdotool mousemove --window "$main" $(($2 + $4 / 2)) $(($3 + $5 / 2)) click "$1"
}

focus_window() {
    for _try in 1 2 3; do
        xdotool windowactivate --sync "$1" 2>/dev/null
        wait_focus "$1" 2 && return 0
    done
    return 1
}

click_for_keys() {
    for _try in 1 2 3; do
        click_control "$1" || return 1
        wait_focus "$main" 2 && return 0
    done
    return 1
}

# ---- input ----

# The press, the moves and the release reach the program in their order;
# but moves still queued together reach it as one (the X connection merges
# them), and a move has no sign of its own until the button is let go (the
# caption names the selection only then), so the middle one gets a pause.
drag() {
    xdotool mousemove --window "$1" "$2" "$3" mousedown 1
    xdotool mousemove --window "$1" "$4" "$5"
    sleep 0.2  # so that the next move is not merged into this one (see above)
    xdotool mousemove --window "$1" "$6" "$7"
    xdotool mouseup 1
}

cyrillic_keys() {
    xkbcomp "$DISPLAY" "$1/keymap.xkb" 2>/dev/null || return 1
    sed -i -e "s/key <FK13> {[^}]*}/key <FK13> { [ Cyrillic_i, Cyrillic_I ] }/" \
           -e "s/key <FK14> {[^}]*}/key <FK14> { [ Cyrillic_en, Cyrillic_EN ] }/" \
           -e "s/key <FK15> {[^}]*}/key <FK15> { [ Cyrillic_ve, Cyrillic_VE ] }/" \
           -e "s/key <FK16> {[^}]*}/key <FK16> { [ Cyrillic_ie, Cyrillic_IE ] }/" \
           -e "s/key <FK17> {[^}]*}/key <FK17> { [ Cyrillic_er, Cyrillic_ER ] }/" \
           -e "s/key <FK18> {[^}]*}/key <FK18> { [ Cyrillic_es, Cyrillic_ES ] }/" \
           -e "s/key <FK20> {[^}]*}/key <FK20> { [ Cyrillic_ya, Cyrillic_YA ] }/" "$1/keymap.xkb"
    xkbcomp "$1/keymap.xkb" "$DISPLAY" >/dev/null 2>&1
}
