# The VNC server through which ./run's virtual display is watched. Sourced
# after scripts/xserver.sh, with DISPLAY set by kartina_start_x.
#
#   kartina_vnc_password_file
#       Prints the path of the VNC password file,
#       ${XDG_CONFIG_HOME:-~/.config}/kartina/vnc-password, creating it with
#       a random password on first use. It is readable by its owner only: a
#       file that others can read is closed again (and said so).
#   kartina_start_vnc [PORT]
#       Starts x11vnc for $DISPLAY on the loopback address only, asking for
#       the password of that file. On PORT when given (fails when taken),
#       otherwise on the first free port from 5900 on, which x11vnc probes
#       itself so that two at once never pick the same. Sets KARTINA_VNC_PORT
#       to the port in use. Tied to the shell like everything kartina_spawn
#       starts. Returns 1 with a message when the server did not start.

kartina_vnc_password_file() {
    local dir file
    dir=${XDG_CONFIG_HOME:-$HOME/.config}/kartina
    file=$dir/vnc-password
    mkdir -p "$dir" || return 1
    if [ ! -s "$file" ]; then
        # VNC passwords count 8 characters.
        (umask 077 && printf '%.8s\n' "$(head -c 64 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')" >"$file") || return 1
    fi
    if [ -n "$(find "$file" -perm /077 2>/dev/null)" ]; then
        chmod 0600 "$file"
        echo "The VNC password file $file was readable by others; it is now readable by you only." >&2
    fi
    echo "$file"
}

kartina_start_vnc() {
    local port_option password log i
    password=$(kartina_vnc_password_file) || return 1
    if [ -n "${1:-}" ]; then
        port_option="-rfbport $1"
    else
        port_option="-autoport 5900"
    fi
    log=${KARTINA_X_DIR:-/tmp}/x11vnc
    # shellcheck disable=SC2086
    # x11vnc can hang in its SIGTERM handler when its X server ends at the
    # same time, as on the death of the shell, so it is killed outright; it
    # then cannot remove shared-memory segments, so it makes none (-noshm:
    # the display is local and virtual, reading it plainly costs little).
    # Every segment a killed x11vnc left would stay until the machine stops.
    kartina_spawn --kill x11vnc -display "$DISPLAY" -localhost $port_option -passwdfile "$password" \
        -forever -shared -quiet -noshm >"$log.out" 2>"$log.log"
    i=0
    KARTINA_VNC_PORT=""
    while [ -z "$KARTINA_VNC_PORT" ]; do
        KARTINA_VNC_PORT=$(sed -n 's/^PORT=\([0-9][0-9]*\)$/\1/p' "$log.out" 2>/dev/null) || true
        [ -n "$KARTINA_VNC_PORT" ] && break
        i=$((i + 1))
        if [ $i -ge 100 ] || ! kill -0 "$KARTINA_SPAWNED" 2>/dev/null; then
            echo "The VNC server (x11vnc) did not start${1:+ on port $1 (taken?)}:" >&2
            grep -i -m 5 'error\|fail\|listen' "$log.log" >&2 || true
            return 1
        fi
        sleep 0.1
    done
    export KARTINA_VNC_PORT
}
