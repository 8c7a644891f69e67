#!/bin/sh
# Checks scripts/xserver.sh and scripts/vnc.sh, the virtual display of ./run
# and of the tests on a real X server: access control, the private folders,
# and that nothing outlives the shell that started it, even one killed with
# kill -9.
#   xserver_test.sh <source folder>
# Exit status 77: no X server or VNC server can be started here.
set -u
root=$1
for tool in Xvfb xauth xdpyinfo xprop openbox x11vnc setpriv; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A shell that starts a display (and, given "vnc", a VNC server) with the
# options given, writes what it started into $work/<name>.* and sleeps
# until it is killed or told to end (by removing $work/<name>.run). Its own
# EXIT trap, set before the display starts, leaves $work/<name>.own-trap-ran.
start_session() {
    name=$1
    shift
    : >"$work/$name.run"
    XDG_CONFIG_HOME=$work/config sh -c '
        root=$1 out=$2 vnc=$3
        shift 3
        . "$root/scripts/xserver.sh"
        . "$root/scripts/vnc.sh"
        trap ": >\"$out.own-trap-ran\"" EXIT
        kartina_start_x "$@" || exit 1
        if [ "$vnc" = vnc ]; then kartina_start_vnc || exit 1; fi
        kartina_spawn sleep 300
        {
            echo "display=$DISPLAY"
            echo "xauthority=$XAUTHORITY"
            echo "runtime=$XDG_RUNTIME_DIR"
            echo "folder=$KARTINA_X_DIR"
            echo "pids=\"$KARTINA_X_PIDS\""
            echo "port=${KARTINA_VNC_PORT:-}"
        } >"$out.facts.tmp"
        mv "$out.facts.tmp" "$out.facts"
        while [ -e "$out.run" ]; do sleep 0.1; done
    ' session "$root" "$work/$name" "$@" >"$work/$name.log" 2>&1 &
    session=$!
    i=0
    while [ ! -s "$work/$name.facts" ] && [ $i -lt 150 ] && kill -0 $session 2>/dev/null; do
        sleep 0.1
        i=$((i + 1))
    done
    [ -s "$work/$name.facts" ] || { cat "$work/$name.log"; return 1; }
    . "$work/$name.facts"
}

# Whether every process of the list has ended (a zombie waiting for its
# new parent to reap it counts as ended), waiting up to 10 s.
all_ended() {
    i=0
    while [ $i -lt 100 ]; do
        alive=""
        for pid in $1; do
            state=$(ps -o stat= -p "$pid" 2>/dev/null)
            case $state in "" | Z*) ;; *) alive="$alive $pid" ;; esac
        done
        [ -z "$alive" ] && return 0
        sleep 0.1
        i=$((i + 1))
    done
    echo "still running:$alive"
    return 1
}

mode_of() { stat -c %a "$1"; }

# Access control and the private folders, on an 8-bit display without a
# window manager.
if start_session plain novnc --size 640x480 --depth 8 --no-wm; then
    DISPLAY=$display XAUTHORITY=$xauthority xdpyinfo >"$work/info" 2>&1 || fail "the server does not answer with its cookie"
    grep -q 'depth of root window: *8 planes' "$work/info" || fail "--depth 8 gave another depth"
    grep -q 'dimensions: *640x480 pixels' "$work/info" || fail "--size 640x480 gave another size"
    DISPLAY=$display XAUTHORITY=$work/none xdpyinfo >/dev/null 2>&1 && fail "the server lets in a client without the cookie"
    DISPLAY=$display XAUTHORITY=$xauthority xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' &&
        fail "--no-wm started a window manager"
    [ "$(mode_of "$runtime")" = 700 ] || fail "XDG_RUNTIME_DIR has mode $(mode_of "$runtime"), not 700"
    [ "$(mode_of "$folder")" = 700 ] || fail "the private folder has mode $(mode_of "$folder"), not 700"
    rm -f "$work/plain.run"
    all_ended "$pids" || fail "an ordinary end left processes running"
    wait $session
    [ -e "$folder" ] && fail "an ordinary end left the private folder $folder"
    [ -e "$work/plain.own-trap-ran" ] || fail "the shell's own EXIT trap was replaced"
else
    echo "skipped: no X server can be started here"
    exit 77
fi

# Two sessions at once get displays of their own, and VNC ports of their own.
start_session first vnc || fail "the first session with VNC did not start"
first_display=$display first_port=$port first_pids=$pids first=$session first_folder=$folder
start_session second vnc || fail "the second session with VNC did not start"
second_pids=$pids second=$session second_folder=$folder
[ "$first_display" != "$display" ] || fail "two sessions share display $display"
[ -n "$first_port" ] && [ "$first_port" != "$port" ] || fail "two VNC servers on port '$port'"
DISPLAY=$display XAUTHORITY=$xauthority xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' ||
    fail "no window manager on the display"
password=$work/config/kartina/vnc-password
[ -s "$password" ] || fail "no VNC password file at $password"
[ "$(mode_of "$password")" = 600 ] || fail "the VNC password file has mode $(mode_of "$password"), not 600"

# The VNC server offers one security type, 2: VNC authentication.
security=$(bash -c 'exec 3<>"/dev/tcp/127.0.0.1/$1" && head -c 12 <&3 >/dev/null &&
    printf "RFB 003.008\n" >&3 && od -An -tu1 -N2 <&3' rfb "$port" 2>/dev/null | xargs)
[ "$security" = "1 2" ] || fail "the VNC server offers security types '$security', not only a password"

# kill -9 of the shells ends the X server, the window manager, the VNC
# server and what was spawned.
kill -9 $first $second
wait $first $second 2>/dev/null  # reaped, so that their ids no longer answer
all_ended "$first_pids $second_pids" || fail "kill -9 of the shell left processes running"

# The next start removes the private folders that kill -9 left.
if start_session third novnc --no-wm; then
    [ -e "$first_folder" ] || [ -e "$second_folder" ] && fail "the folders of killed sessions were left"
    rm -f "$work/third.run"
    wait $session
else
    fail "a session after kill -9 did not start"
fi
rm -rf "$first_folder" "$second_folder"

# SIGTERM ends the shell through its cleanup.
if start_session terminated vnc; then
    kill -TERM $session
    all_ended "$pids" || fail "SIGTERM to the shell left processes running"
    wait $session
    [ -e "$folder" ] && fail "SIGTERM to the shell left the private folder $folder"
else
    fail "a session to end with SIGTERM did not start"
fi

[ $failures -eq 0 ] && echo "all cases passed"
[ $failures -eq 0 ]
