#!/usr/bin/env bash
# Builds the libFuzzer targets with clang 14 (ASan and UBSan on) and runs each for SECONDS
# (default 60) on a copy of its committed seed corpus. Prints executions and coverage, and exits
# non-zero on a build failure or on any crash, leak, timeout, memory blow-up or UB finding.
# Findings and logs go to fuzz-out/ at the top of the tree.
set -euo pipefail

seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
out=$root/fuzz-out
targets=(bmp ini)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DGP_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build.configure.log" 2>&1 ||
    { cat "$build.configure.log"; echo "fuzz: configure failed" >&2; exit 1; }
cmake --build "$build" --target "${targets[@]/#/fuzz_}" ||
    { echo "fuzz: build failed" >&2; exit 1; }

mkdir -p "$out"
status=0
for t in "${targets[@]}"; do
    corpus=$(mktemp -d)
    cp -r "$root/fuzz/corpus/$t/." "$corpus/"
    log=$out/fuzz_$t.log
    echo "== fuzz_$t: $seconds s on $(ls "$corpus" | wc -l) seeds"
    # A unit taking over 10 s is a hang; 2 GiB of memory is more than any input can justify.
    set +e
    ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$out/fuzz_$t-" "$corpus" >"$log" 2>&1
    rc=$?
    set -e
    execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
    final=$(grep -E '^#[0-9]+.*(DONE|cov:)' "$log" | tail -n 1 || true)
    cov=$(grep -o 'cov: [0-9]*' <<<"$final" | grep -o '[0-9]*' || true)
    ft=$(grep -o 'ft: [0-9]*' <<<"$final" | grep -o '[0-9]*' || true)
    echo "fuzz_$t: executions ${execs:-?}, cov: ${cov:-?}, ft: ${ft:-?}, corpus $(ls "$corpus" | wc -l) files"
    if [ "$rc" -ne 0 ]; then
        echo "fuzz_$t: FAILED (exit $rc); see $log" >&2
        grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$log" | head -n 20 >&2 || true
        status=1
    fi
    rm -rf "$corpus"
done
exit $status
