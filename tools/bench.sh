#!/usr/bin/env bash
# Runs every benchmark that the build made (executables named bench_* under bench/) and prints
# their reports. Benchmarks that need an X server start their own.
set -uo pipefail
build=${1:-build}
status=0
while IFS= read -r b; do
  echo "=== $(basename "$b")"
  "$b" || status=1
done < <(find "$build/bench" -type f -name 'bench_*' -perm -u+x | sort)
exit $status
