#!/usr/bin/env bash
# scripts/check-sources on small trees of its own: each case writes a few
# sources, compiles them into a build folder with a compile_commands.json,
# and checks the script's verdict and the line that names the fault.
#   check_sources_test.sh SOURCE_ROOT
set -euo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# tree NAME: a fresh tree with the script in it; files follow as FILE TEXT pairs.
tree() {
    dir=$work/$1
    mkdir -p "$dir/scripts" "$dir/build"
    cp "$root/scripts/check-sources" "$dir/scripts/"
    shift
    while [ $# -gt 0 ]; do
        mkdir -p "$(dirname "$dir/$1")"
        printf '%s\n' "$2" >"$dir/$1"
        shift 2
    done
    local entries=() source
    for source in $(cd "$dir" && find core -name '*.cpp' | sort); do
        c++ -c -I"$dir" "$dir/$source" -o "$dir/build/${source//\//_}.o"
        entries+=("{\"directory\": \"$dir/build\", \"file\": \"$dir/$source\", \"command\": \"c++ -c $dir/$source -o ${source//\//_}.o\"}")
    done
    (IFS=,; echo "[${entries[*]}]") >"$dir/build/compile_commands.json"
}

# expect STATUS TEXT: the script's exit status, and a line it prints (or "").
expect() {
    local status=0 output
    output=$("$dir/scripts/check-sources" "$dir/build" 2>&1) || status=$?
    if [ "$status" -ne "$1" ] || { [ -n "$2" ] && ! grep -qF -- "$2" <<<"$output"; }; then
        echo "FAIL $(basename "$dir"): status $status (expected $1), output:"
        echo "$output"
        failures=$((failures + 1))
    else
        echo "ok   $(basename "$dir")"
    fi
}

header='#pragma once
// Make() is documented here and defined elsewhere on purpose in one case.
int Make();
class Shape {
public:
    int Area() const;
    int Side() const;
};'

tree each_in_its_own_file \
    core/Shape.h "$header" \
    core/Shape.cpp '#include "core/Shape.h"
namespace { int Helper() { return 2; } }
static int Local() { return 3; }
int Make() { return Helper() + Local(); }
int Shape::Area() const { return 4; }' \
    core/Shape_More.cpp '#include "core/Shape.h"
int Shape::Side() const { return 2; }'
expect 0 ""

tree free_function_in_another_file \
    core/Shape.h "$header" \
    core/Shape.cpp '#include "core/Shape.h"
int Shape::Area() const { return 4; }
int Shape::Side() const { return 2; }' \
    core/Maker.h '#pragma once
// Make() lives in Shape.h.' \
    core/Maker.cpp '#include "core/Shape.h"
int Make() { return 1; }'
expect 1 "core/Maker.cpp defines Make, which core/Maker.h does not declare"

tree member_in_another_file \
    core/Shape.h "$header" \
    core/Shape.cpp '#include "core/Shape.h"
int Make() { return 1; }
int Shape::Area() const { return 4; }' \
    core/Sides.h '#pragma once
#include "core/Shape.h"
int Count(const Shape &shape);' \
    core/Sides.cpp '#include "core/Sides.h"
int Count(const Shape &) { return 4; }
int Shape::Side() const { return 2; }'
expect 1 "core/Sides.cpp defines Shape::Side, which core/Sides.h does not declare"

tree header_missing \
    core/Shape.h "$header" \
    core/Shape.cpp '#include "core/Shape.h"
int Shape::Area() const { return 4; }
int Shape::Side() const { return 2; }' \
    core/Open.cpp '#include "core/Shape.h"
int Make() { return 1; }'
expect 1 "core/Open.cpp defines Make, but there is no core/Open.h to declare it"

[ "$failures" -eq 0 ]
