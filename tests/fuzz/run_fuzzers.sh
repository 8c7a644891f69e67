#!/usr/bin/env bash
# Builds the codec fuzz targets with clang and runs each for SECONDS seconds.
# usage: tests/fuzz/run_fuzzers.sh BUILD_DIR SECONDS
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 BUILD_DIR SECONDS" >&2
    exit 2
fi
build=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)

if ! command -v clang++ >/dev/null 2>&1; then
    echo "fuzz: skipped: no clang"
    exit 0
fi
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }' >"$probe/p.cpp"
if ! clang++ -fsanitize=fuzzer,address "$probe/p.cpp" -o "$probe/p" >/dev/null 2>&1; then
    echo "fuzz: skipped: clang cannot build libFuzzer targets here"
    exit 0
fi

mkdir -p "$build"
generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
cmake -S "$here" -B "$build" "${generator[@]}" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j 8 >"$build/build.log" 2>&1 || { cat "$build/build.log"; exit 1; }
"$build/make_seeds" "$build/corpus"

# The memory bound: the largest picture the program allows (2^28 pixels, 1
# GiB) and libjpeg's own limit for a progressive file's coefficients (2 GiB),
# with room for the sanitizer; one allocation may not pass the largest the
# program makes. A tiny file that costs more than that is a finding.
limits=(-rss_limit_mb=4096 -malloc_limit_mb=2048)

status=0
for target in fuzz_bmp fuzz_jpeg; do
    log="$build/$target.log"
    if "$build/$target" -max_total_time="$seconds" -timeout=10 "${limits[@]}" \
        -artifact_prefix="$build/$target-" -print_final_stats=1 "$build/corpus/$target" >"$log" 2>&1; then
        runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
        echo "fuzz: $target: ok, $runs runs in ${seconds} s"
    else
        echo "fuzz: $target: FAILED (log: $log; the input is in $build/$target-*)"
        tail -n 40 "$log"
        status=1
    fi
done
exit $status
