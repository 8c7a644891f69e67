#!/usr/bin/env bash
# Hostile input and unlucky limits, each case a small reproduction run the way
# an attacker or an unlucky user would run the batch tool: other users
# (numeric 4001 and 4002) planting names in shared folders, a system without
# /proc, limits set with ulimit, streams that never end.
#   hostile.sh BIN_DIR TEST_MODULE_DIR CASE
# Exit status 0 when the program withstood the case, 1 when not, 77 (skipped)
# when the case needs what this run lacks (root, mount namespaces).
set -u
BIN=$1
MODULES=$2
CASE=$3
BATCH=$BIN/kartina-batch

skip() {
    echo "SKIP: $*"
    exit 77
}
fail() {
    echo "FAIL: $*"
    [ -s "$WORK/err" ] && sed 's/^/  stderr: /' "$WORK/err" | head -20
    exit 1
}
need_root() { [ "$(id -u)" = 0 ] || skip "needs root (other users, mounts, groups)"; }

WORK=$(mktemp -d /tmp/kartina-hostile.XXXXXX)
chmod 755 "$WORK"
trap 'rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1
export HOME=$WORK

# Runs a command as numeric user $1 (group the same), with the groups in $2
# (comma-separated, may be empty).
as_user() {
    local user=$1 groups=$2
    shift 2
    if [ -n "$groups" ]; then
        setpriv --reuid "$user" --regid "$user" --groups "$groups" -- "$@"
    else
        setpriv --reuid "$user" --regid "$user" --clear-groups -- "$@"
    fi
}

# Little-endian bytes as printf escapes.
le16() { printf '\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)); }
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) $((($1 >> 16) & 255)) $((($1 >> 24) & 255)); }

# make_bmp WIDTH HEIGHT FILE: a grey 24-bit BMP (every pixel written, so a
# picture read from it holds its memory).
make_bmp() {
    local w=$1 h=$2 file=$3
    local stride=$(((w * 3 + 3) / 4 * 4))
    local data=$((stride * h))
    {
        printf "BM$(le32 $((54 + data)))$(le32 0)$(le32 54)"
        printf "$(le32 40)$(le32 "$w")$(le32 "$h")$(le16 1)$(le16 24)$(le32 0)$(le32 "$data")$(le32 2835)$(le32 2835)$(le32 0)$(le32 0)"
        head -c "$data" /dev/zero | tr '\0' 'U'
    } >"$file"
}

# batch ARGS...: the tool with its status in $rc, its output in out and err.
batch() {
    "$@" >"$WORK/out" 2>"$WORK/err"
    rc=$?
}

expect_err() { grep -q -- "$1" "$WORK/err" || fail "standard error does not say \"$1\""; }
expect_rc() { [ "$rc" = "$1" ] || fail "status $rc, expected $1"; }
no_temporaries() {
    local left
    left=$(find "$1" -maxdepth 1 -name '.kartina-*' | head -1)
    [ -z "$left" ] || fail "a temporary file is left: $left"
}

# 1. A link planted by another user in a sticky folder is never followed: the
# save is refused and the file it points to stays.
case_planted_link() {
    need_root
    mkdir victim sticky
    echo "my notes" >victim/notes.txt
    chown -R 4001:4001 victim
    chmod 1777 sticky
    make_bmp 8 8 in.bmp
    as_user 4002 "" ln -s "$WORK/victim/notes.txt" sticky/shot.bmp
    batch as_user 4001 "" "$BATCH" open1 in.bmp save1 sticky/shot.bmp
    [ "$(cat victim/notes.txt)" = "my notes" ] || fail "the planted link was followed: notes.txt was replaced"
    expect_rc 1
    expect_err "Cannot create file $WORK/sticky/shot.bmp"
    [ -L sticky/shot.bmp ] || fail "the planted link was removed"
    # A file planted there, writable by all, would hand the picture to the
    # one who planted it: refused too, and left as it was.
    rm sticky/shot.bmp
    as_user 4002 "" sh -c 'echo planted >sticky/shot.bmp && chmod 666 sticky/shot.bmp'
    batch as_user 4001 "" "$BATCH" open1 in.bmp save1 sticky/shot.bmp
    expect_rc 1
    [ "$(cat sticky/shot.bmp)" = planted ] || fail "the picture went into the file another user planted"
    # The user's own link there is followed, and stays a link.
    rm sticky/shot.bmp
    as_user 4001 "" ln -s "$WORK/victim/notes.txt" sticky/mine.bmp
    batch as_user 4001 "" "$BATCH" open1 in.bmp save1 sticky/mine.bmp save1 victim/ref.bmp
    expect_rc 0
    [ -L sticky/mine.bmp ] && cmp -s victim/ref.bmp victim/notes.txt || fail "the user's own link was not followed"
}

# 2. Without /proc the program never takes its modules or its helper from the
# current folder.
case_no_proc() {
    need_root
    unshare -m true 2>/dev/null || skip "cannot make a mount namespace here"
    mkdir planted
    cp "$MODULES/reg_alpha.dll" planted/planted.dll
    printf '#!/bin/sh\ntouch %s/probe-ran\n' "$WORK" >planted/kartina-probe
    chmod 755 planted/kartina-probe
    local relative
    relative=$(realpath --relative-to="$WORK/planted" "$BATCH")
    # The program itself: it runs until its time is up (a box may wait for a
    # click); only whether the planted helper ran counts.
    local start
    for start in "$BIN/kartina" "$(realpath --relative-to="$WORK/planted" "$BIN/kartina")"; do
        unshare -m --propagation private sh -c \
            "mount -t tmpfs none /proc && cd planted && QT_QPA_PLATFORM=offscreen exec timeout 5 '$start'" >/dev/null 2>&1
        [ -e probe-ran ] && fail "$start ran the helper planted in the current folder"
    done
    # Started by its full name: the program's own folder is still known.
    batch unshare -m --propagation private sh -c "mount -t tmpfs none /proc && cd planted && exec '$BATCH' functions"
    [ -e probe-ran ] && fail "the helper planted in the current folder ran"
    grep -q '^alpha' out && fail "the module planted in the current folder was loaded"
    expect_rc 0
    [ -s out ] || fail "the program's own modules were not loaded"
    # Started by a relative name: its folder cannot be known, and it says so.
    batch unshare -m --propagation private sh -c "mount -t tmpfs none /proc && cd planted && exec '$relative' functions"
    [ -e probe-ran ] && fail "the helper planted in the current folder ran"
    grep -q '^alpha' out && fail "the module planted in the current folder was loaded"
    expect_err "Не удалось узнать папку программы"
    [ -s out ] && fail "functions were listed though no module folder is known"
    return 0
}

# 3. A file name with a NUL byte in a steps file is refused with its line,
# never cut at the NUL.
case_nul_in_name() {
    echo "precious" >victim.txt
    make_bmp 8 8 in.bmp
    printf 'open1 in.bmp\nsave1 victim.txt\0.bmp\n' >steps
    batch "$BATCH" --steps-from steps
    [ "$(cat victim.txt)" = "precious" ] || fail "victim.txt was replaced"
    expect_rc 2
    expect_err "steps:2: "
    expect_err "NUL"
}

# 4. A file-size limit smaller than the picture: the save's own error, the
# old file intact and nothing left, never death by SIGXFSZ.
case_file_size_limit() {
    make_bmp 400 300 in.bmp  # 360 KB
    echo "old" >out.bmp
    batch bash -c "ulimit -f 100 && exec '$BATCH' open1 in.bmp save1 out.bmp"
    expect_rc 1
    expect_err "Cannot create file $WORK/out.bmp"
    [ "$(cat out.bmp)" = "old" ] || fail "out.bmp was changed"
    no_temporaries "$WORK"
    # The same limit on standard output sent to a file.
    batch bash -c "ulimit -f 100 && exec '$BATCH' open1 in.bmp save1 -.bmp >stream.bmp"
    expect_rc 1
    expect_err "Stream write error"
}

# 5. Overlay mode in a small memory group: "Out of memory." instead of the
# kernel's kill. Both 18-megapixel pictures (72 MB each) fit when opened; the
# drag gives picture 2's window pixels of its own, and the overlay and the
# preview's copy of window 1 would pass the group's limit.
case_overlay_memory() {
    need_root
    local parent group
    parent=/sys/fs/cgroup/memory$(sed -n 's/^[0-9]*:memory://p' /proc/self/cgroup)
    [ -w "$parent" ] || skip "no memory control group (v1) to make a group in"
    group=$parent/kartina-hostile-$$
    mkdir "$group" || skip "cannot make a memory control group"
    echo $((340 << 20)) >"$group/memory.limit_in_bytes"
    make_bmp 4500 4000 one.bmp
    make_bmp 4500 4000 two.bmp
    batch sh -c "echo \$\$ >'$group/tasks' && exec '$BATCH' open1 one.bmp open2 two.bmp drag2 0 0 4500 4000 overlay on move1 10 10 move1 20 20"
    rmdir "$group" 2>/dev/null
    [ "$rc" -lt 128 ] || fail "killed (status $rc)"
    expect_rc 1
    expect_err "step 4 (overlay on): error: Out of memory."
}

# 6. Streams that never end are refused at once, with a line number where
# there is one.
case_endless_streams() {
    batch bash -c "ulimit -v 4000000 && exec timeout 60 '$BATCH' --steps-from /dev/zero"
    expect_rc 2
    expect_err "line 1 is longer than 1 MiB"
    batch bash -c "ulimit -v 4000000 && yes state | timeout 60 '$BATCH' --steps-from -"
    expect_rc 2
    expect_err "longer than 64 MiB at line"
    batch bash -c "ulimit -v 4000000 && exec timeout 60 '$BATCH' open1 -.jpg </dev/zero"
    expect_rc 1
    expect_err "JPEG error"
}

# 7. Lines that cannot reach standard output fail the run.
case_lost_output() {
    local how
    for how in "state >&-" "state >/dev/full" "functions >/dev/full" "--help >/dev/full"; do
        batch sh -c "exec '$BATCH' $how"
        [ "$rc" != 0 ] || fail "$how: status 0 with the lines lost"
        [ -s err ] || fail "$how: nothing said on standard error"
    done
    return 0
}

# 9. Saving over another user's group-writable file in a shared setgid
# folder keeps its owner and its other hard links.
case_shared_file() {
    need_root
    mkdir shared
    chown 4002:4100 shared
    chmod 2775 shared
    echo "old" >shared/pic.bmp
    ln shared/pic.bmp shared/other-link.bmp
    chown 4002:4100 shared/pic.bmp
    chmod 664 shared/pic.bmp
    make_bmp 8 8 in.bmp
    batch as_user 4001 4100 "$BATCH" open1 in.bmp save1 shared/pic.bmp
    expect_rc 0
    "$BATCH" open1 in.bmp save1 ref.bmp
    cmp -s ref.bmp shared/pic.bmp || fail "pic.bmp does not hold the saved picture"
    [ "$(stat -c %u:%g shared/pic.bmp)" = "4002:4100" ] || fail "pic.bmp changed owner to $(stat -c %u:%g shared/pic.bmp)"
    cmp -s shared/pic.bmp shared/other-link.bmp || fail "the other hard link keeps the old picture"
    no_temporaries shared
}

# 10. A target path as long as the system takes is saved, as cp saves it,
# though a temporary name beside it would pass PATH_MAX as a full path.
case_long_path() {
    local folder=$WORK name
    name=$(printf 'd%.0s' $(seq 200))
    while [ $((${#folder} + 201)) -lt 4080 ]; do folder=$folder/$name; done
    folder=$folder/$(printf 'e%.0s' $(seq $((4080 - ${#folder} - 1))))
    mkdir -p "$folder" || skip "cannot make a folder that deep here"
    local target=$folder/a.bmp
    [ ${#target} = 4086 ] || fail "the test's path is ${#target} bytes"
    make_bmp 8 8 in.bmp
    cp in.bmp "$target" && rm "$target" || skip "cp cannot write that path here"
    batch "$BATCH" open1 in.bmp save1 ref.bmp save1 "$target"
    expect_rc 0
    cmp -s ref.bmp "$target" || fail "the picture was not saved"
}

"case_$CASE"
echo "PASS: $CASE"
