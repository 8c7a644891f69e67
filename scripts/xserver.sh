# A private virtual X server for ./run and the tests that drive the program
# on a real X server. Sourced (by sh or bash), not run.
#
#   . scripts/xserver.sh
#   kartina_start_x [--size WxH] [--depth D] [--no-wm]
#       Starts Xvfb (default 1280x800, depth 24) on a display number the
#       server picks itself among the free ones (-displayfd, so servers that
#       start at the same time never share one), protected by a fresh xauth
#       cookie, and the openbox window manager unless --no-wm. Returns once
#       the server answers and the window manager has taken the screen.
#       Exports DISPLAY, XAUTHORITY (a private cookie file) and
#       XDG_RUNTIME_DIR (a private folder, mode 0700); sets KARTINA_X_DIR to
#       the private folder that holds them, removed at the end.
#       Returns 1 with a message on standard error when no server could be
#       started (tests skip then), 2 on an unknown option.
#       Adds kartina_stop_x to the EXIT trap (after the caller's own EXIT
#       trap when one is set), and makes HUP, INT and TERM end the shell
#       through it. A caller that sets its own EXIT trap afterwards calls
#       kartina_stop_x from it.
#   kartina_spawn [--kill] COMMAND [ARGS...]
#       Starts COMMAND in the background (redirections given to kartina_spawn
#       apply to it), tied to this shell: it gets SIGTERM (SIGKILL with
#       --kill, for a program that can hang in its SIGTERM handler) when the
#       shell dies, even by kill -9, and kartina_stop_x ends it. Its process
#       id is left in KARTINA_SPAWNED (and in $!).
#   kartina_stop_x
#       Ends, by process id, everything kartina_start_x and kartina_spawn
#       started, waits for it and removes the private folder. Safe to call
#       more than once.
#
# Works in sh and bash, under "set -eu" too. A folder that a shell killed
# with kill -9 leaves behind is removed by the next kartina_start_x.
# Example, an 8-bit display without a window manager:
#   kartina_start_x --size 1024x768 --depth 8 --no-wm || exit 77
#   kartina_spawn env QT_QPA_PLATFORM=xcb ./kartina >log 2>&1
#
# The tie is a parent-death signal (setpriv --pdeathsig) set in the child
# the shell forks, so the shell itself must be the parent: kartina_spawn does
# the "&" itself rather than being put in the background.

KARTINA_X_PIDS=""
KARTINA_X_DIR=""
KARTINA_SPAWNED=""

kartina_spawn() {
    local signal=TERM
    if [ "$1" = --kill ]; then
        signal=KILL
        shift
    fi
    if command -v setpriv >/dev/null 2>&1; then
        setpriv --pdeathsig "$signal" -- "$@" &
    else
        "$@" &
    fi
    KARTINA_SPAWNED=$!
    KARTINA_X_PIDS="$KARTINA_SPAWNED $KARTINA_X_PIDS"
}

# Ends one process: SIGTERM, and SIGKILL when it is still there after 5 s
# (x11vnc can hang in its own SIGTERM handler).
kartina_end_process() {
    local pid=$1 i=0 state
    kill "$pid" 2>/dev/null || true
    while [ $i -lt 50 ]; do
        state=$(sed 's/.*) //; s/ .*//' "/proc/$pid/stat" 2>/dev/null) || state=""
        case $state in "" | Z | X) break ;; esac
        sleep 0.1
        i=$((i + 1))
    done
    if [ $i -ge 50 ]; then
        kill -9 "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
}

kartina_stop_x() {
    local pid
    # The newest first: the clients end before the server they talk to.
    for pid in $KARTINA_X_PIDS; do
        kartina_end_process "$pid"
    done
    KARTINA_X_PIDS=""
    if [ -n "$KARTINA_X_DIR" ]; then
        rm -rf "$KARTINA_X_DIR"
        KARTINA_X_DIR=""
    fi
    return 0
}

# The private folders of shells that died without their EXIT trap (kill -9):
# this user's, whose shell is gone.
kartina_remove_stale_x_dirs() {
    local dir shell
    for dir in "${TMPDIR:-/tmp}"/kartina-x.*; do
        [ -O "$dir" ] && [ -f "$dir/shell" ] || continue
        shell=$(cat "$dir/shell" 2>/dev/null) || true
        if [ -n "$shell" ] && ! kill -0 "$shell" 2>/dev/null; then
            rm -rf "$dir"
        fi
    done
    return 0
}

# Sets the EXIT trap to the caller's own EXIT trap, if any, then
# kartina_stop_x. (The shell prints its traps only in the current shell, not
# in a command substitution, hence the file.)
kartina_trap_exit() {
    local line previous=""
    trap >"$KARTINA_X_DIR/traps"
    line=$(grep " EXIT\$" "$KARTINA_X_DIR/traps") || true
    rm -f "$KARTINA_X_DIR/traps"
    case $line in
        "trap -- '"*)
            # trap -- 'ACTION' EXIT: the shell's own quoting, read back by eval.
            eval "set -- ${line#trap -- }"
            previous=$1
            ;;
        ?*) echo "kartina_start_x: a trap of several lines is replaced" >&2 ;;
    esac
    case $previous in
        *kartina_stop_x*) trap "$previous" EXIT ;;
        *) trap "${previous:+$previous; }kartina_stop_x" EXIT ;;
    esac
}

# Whether the server on $DISPLAY answers a client that holds the cookie.
kartina_x_answers() {
    # Without the tool, -displayfd's answer (written once the server
    # accepts connections) has to do.
    command -v xdpyinfo >/dev/null 2>&1 || return 0
    xdpyinfo >/dev/null 2>&1
}

# Whether a window manager announces itself on the root window.
kartina_x_has_wm() {
    command -v xprop >/dev/null 2>&1 || return 0
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

kartina_start_x() {
    local size=1280x800 depth=24 wm=1 tool cookie number i xvfb
    while [ $# -gt 0 ]; do
        case $1 in
            --size) size=$2; shift 2 ;;
            --depth) depth=$2; shift 2 ;;
            --no-wm) wm=0; shift ;;
            *) echo "kartina_start_x: unknown option $1" >&2; return 2 ;;
        esac
    done
    for tool in Xvfb xauth; do
        command -v "$tool" >/dev/null 2>&1 || { echo "kartina_start_x: $tool is not installed" >&2; return 1; }
    done
    if [ "$wm" = 1 ] && ! command -v openbox >/dev/null 2>&1; then
        echo "kartina_start_x: openbox is not installed" >&2
        return 1
    fi

    if [ -n "$KARTINA_X_DIR" ]; then
        echo "kartina_start_x: this shell has started its X server already ($DISPLAY)" >&2
        return 1
    fi
    kartina_remove_stale_x_dirs
    KARTINA_X_DIR=$(mktemp -d "${TMPDIR:-/tmp}/kartina-x.XXXXXX") || return 1
    chmod 0700 "$KARTINA_X_DIR"
    echo $$ >"$KARTINA_X_DIR/shell"
    kartina_trap_exit
    trap 'exit 129' HUP
    trap 'exit 130' INT
    trap 'exit 143' TERM

    # The server reads every cookie of its -auth file whatever display it
    # names; the client's file names the display once the number is known.
    cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
    : >"$KARTINA_X_DIR/server.auth"
    xauth -q -f "$KARTINA_X_DIR/server.auth" add :0 MIT-MAGIC-COOKIE-1 "$cookie" || return 1

    # -noreset: without it the server starts over when its last client goes,
    # and the window manager, connecting just after the check below has
    # gone, found no server now and then on a loaded machine.
    kartina_spawn Xvfb -displayfd 3 -noreset -screen 0 "${size}x$depth" -nolisten tcp \
        -auth "$KARTINA_X_DIR/server.auth" 3>"$KARTINA_X_DIR/display" >"$KARTINA_X_DIR/xvfb.log" 2>&1
    xvfb=$KARTINA_SPAWNED
    i=0
    while [ ! -s "$KARTINA_X_DIR/display" ] && [ $i -lt 100 ] && kill -0 "$xvfb" 2>/dev/null; do
        sleep 0.1
        i=$((i + 1))
    done
    number=$(cat "$KARTINA_X_DIR/display" 2>/dev/null) || true
    if [ -z "$number" ]; then
        echo "kartina_start_x: the virtual X server (Xvfb) did not start:" >&2
        cat "$KARTINA_X_DIR/xvfb.log" >&2
        kartina_stop_x
        return 1
    fi

    DISPLAY=:$number
    XAUTHORITY=$KARTINA_X_DIR/Xauthority
    XDG_RUNTIME_DIR=$KARTINA_X_DIR/runtime
    export DISPLAY XAUTHORITY XDG_RUNTIME_DIR
    mkdir -m 0700 "$XDG_RUNTIME_DIR"
    : >"$XAUTHORITY"
    xauth -q add "$DISPLAY" MIT-MAGIC-COOKIE-1 "$cookie" || { kartina_stop_x; return 1; }

    i=0
    until kartina_x_answers; do
        i=$((i + 1))
        if [ $i -ge 100 ]; then
            echo "kartina_start_x: the virtual X server on $DISPLAY does not answer" >&2
            kartina_stop_x
            return 1
        fi
        sleep 0.1
    done

    if [ "$wm" = 1 ]; then
        kartina_spawn openbox >"$KARTINA_X_DIR/openbox.log" 2>&1
        i=0
        until kartina_x_has_wm; do
            i=$((i + 1))
            if [ $i -ge 100 ]; then
                echo "kartina_start_x: the window manager (openbox) did not start:" >&2
                cat "$KARTINA_X_DIR/openbox.log" >&2
                kartina_stop_x
                return 1
            fi
            sleep 0.1
        done
    fi
    return 0
}
