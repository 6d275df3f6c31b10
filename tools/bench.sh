#!/usr/bin/env bash
# Runs each benchmark folder's benchmark: bench/X/ provides either an executable bench_X, which
# is run, or a custom target bench_X, which runs it. Benchmarks that need an X server start
# their own.
set -uo pipefail
build=${1:-build}
status=0
for dir in bench/*/; do
  name=bench_$(basename "$dir")
  echo "=== $name"
  exe="$build/bench/$(basename "$dir")/$name"
  if [ -x "$exe" ]; then
    "$exe" || status=1
  else
    cmake --build "$build" --target "$name" || status=1
  fi
done
exit $status
