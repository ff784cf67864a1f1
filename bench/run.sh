#!/usr/bin/env bash
# Builds the program and the benchmarks, then runs every benchmark; each
# figure is one line, "name: value unit (target ...)". About 70 seconds.
#
#   bench/run.sh
#
# BRIXO_BENCH_BUILD (default build-bench) is the build directory;
# BRIXO_BENCH_TYPE (default RelWithDebInfo) its build type.
# BRIXO_BENCH_HUGE=1 adds the player file of 10,000,000 records to bench_players
# and bench_sysop (every brixo-sysop command on it): a few minutes more and
# about 3 GB of free disk in $TMPDIR.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BRIXO_BENCH_BUILD:-$root/build-bench}
type=${BRIXO_BENCH_TYPE:-RelWithDebInfo}
cd "$root"

targets=(brixo brixo-sysop)
for src in bench/*.cpp; do
  targets+=("bench_$(basename "$src" .cpp)")
done

log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE="$type" -DBRIXO_TESTS=OFF -DBRIXO_BENCH=ON &&
       cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "bench: the build failed" >&2
  exit 1
fi

failed=0
run() {
  "$@" || { echo "bench: $(basename "$1") failed" >&2; failed=1; }
}
run "$build/bench_idle"
run "$build/bench_program" "$build/brixo" "$root/data"
run "$build/bench_wait" "$build/brixo" "$root/data"
run "$build/bench_nodes" "$build/brixo" "$root/data"
run "$build/bench_output" "$root/data"
run "$build/bench_visit" "$root/data"
run "$build/bench_players"
run "$build/bench_sysop" "$build/brixo-sysop"
run "$build/bench_league" "$build/brixo-sysop"
exit $failed
