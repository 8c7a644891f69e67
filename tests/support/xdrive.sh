# What the scripts that drive the program on a virtual X server share.
# Sourced (by sh or bash) after kartina_start_x.
#
#   window NAME     the first visible window whose name matches, waiting up
#                   to 20 s; status 1 when none appeared
#   appears NAME N  whether a visible window matching NAME shows within N
#                   tenths of a second
#   drag WINDOW X1 Y1 X2 Y2 X3 Y3
#                   a left-button drag in WINDOW: pressed at (X1, Y1), moved
#                   through (X2, Y2), released at (X3, Y3), a pause between
#                   steps so the program sees each move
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

# A search can die of an X error when a window vanishes under it (a dialog
# closing), so it is simply repeated.
window() {
    for _ in $(seq 100); do
        found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
        [ -n "$found" ] && { echo "$found"; return 0; }
        sleep 0.2
    done
    return 1
}

appears() {
    for _ in $(seq "$2"); do
        xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

drag() {
    xdotool mousemove --window "$1" "$2" "$3" mousedown 1
    sleep 0.2
    xdotool mousemove --window "$1" "$4" "$5"
    sleep 0.2
    xdotool mousemove --window "$1" "$6" "$7"
    sleep 0.2
    xdotool mouseup 1
    sleep 0.3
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
