# Shared by ./run, ./test and scripts/sanitize: installs the Debian packages
# that are missing and builds. Sourced, not run.
#
# The package lists, one package a line ('#' starts a comment):
#   packages-run.txt    what the program needs to run, and ./run's virtual display
#   packages-build.txt  what building it needs
#   packages-test.txt   what the tests and benchmarks need
# ./run installs run and build, ./test all three.

# kartina_missing_packages LIST... (run, build, test): the missing ones.
kartina_missing_packages() {
    local list pkg missing=()
    for list in "$@"; do
        while read -r pkg; do
            pkg=${pkg%%#*}
            pkg=${pkg//[[:space:]]/}
            [ -z "$pkg" ] && continue
            dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
        done < "$KARTINA_ROOT/scripts/packages-$list.txt"
    done
    [ ${#missing[@]} -eq 0 ] || printf '%s\n' "${missing[@]}" | sort -u | xargs
}

# kartina_install_packages LIST...: installs what is missing when root,
# otherwise prints the one apt-get line that does it and stops.
kartina_install_packages() {
    local missing
    missing=$(kartina_missing_packages "$@")
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Kartina needs these Debian packages. Install them with:"
        echo "  sudo apt-get update && sudo apt-get install -y $missing"
        exit 1
    fi
    echo "Installing: $missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    # shellcheck disable=SC2086
    apt-get install -y -qq $missing
}

# kartina_configure BUILD_DIR [cmake options...]: runs every time, so the
# options given take effect on an existing build folder too (a configure
# that changes nothing rebuilds nothing).
kartina_configure() {
    local dir=$1
    shift
    local generator=(-G Ninja)
    # A folder configured before keeps its generator (CMake refuses another).
    [ -f "$dir/CMakeCache.txt" ] && generator=()
    mkdir -p "$dir"
    cmake -S "$KARTINA_ROOT" -B "$dir" "${generator[@]}" "$@" >"$dir/configure.log" 2>&1 || {
        cat "$dir/configure.log" >&2
        echo "CMake could not configure $dir (its log is above)." >&2
        exit 1
    }
}

# kartina_build BUILD_DIR [cmake options...]: configures, then builds all.
kartina_build() {
    kartina_configure "$@"
    cmake --build "$1" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
}
