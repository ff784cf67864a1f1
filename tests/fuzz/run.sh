#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one over a scratch
# copy of its seed corpus, so runs never grow the repository.
#
#   tests/fuzz/run.sh [seconds-per-target] [target...]   (default 60, all targets)
#   tests/fuzz/run.sh --quick                            (CI: 5 seconds each)
#
# A crash, a failed check or a hang fails the script; the input that did it is
# kept under build-fuzz/findings/<target>/ and its path printed. Replay one with
#   build-fuzz/fuzz/fuzz_<target> <file>
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BRIXO_FUZZ_BUILD:-$root/build-fuzz}

seconds=60
if [ $# -gt 0 ]; then
  case $1 in
    --quick) seconds=5 ;;
    *[!0-9]* | '') echo "usage: $0 [seconds-per-target | --quick] [target...]" >&2; exit 2 ;;
    *) seconds=$1 ;;
  esac
  shift
fi

cxx=${CXX:-clang++}
if ! command -v "$cxx" >/dev/null; then
  echo "$cxx not found (apt-get install clang)" >&2
  exit 1
fi
# The fuzzer runtime comes in its own Debian package.
runtime="$("$cxx" -print-resource-dir)/lib/linux/libclang_rt.fuzzer-$(uname -m).a"
if [ ! -f "$runtime" ]; then
  major=$("$cxx" -dumpversion | cut -d. -f1)
  echo "installing libclang-rt-$major-dev"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "libclang-rt-$major-dev"
fi

sanitize="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# Line tables only: a finding's stack names file and line, for a fifth less
# of the compiler's time.
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" -DBRIXO_FUZZ=ON -DBRIXO_TESTS=OFF -DBRIXO_WERROR=ON -DCMAKE_CXX_FLAGS="$sanitize" >/dev/null

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for src in "$root"/tests/fuzz/fuzz_*.cpp; do
    name=$(basename "$src" .cpp)
    targets+=("${name#fuzz_}")
  done
fi

jobs=$(nproc 2>/dev/null || echo 2)
cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}"

# Longest input worth trying per target.
max_len() {
  case $1 in
    money) echo 128 ;;
    record) echo 400 ;;
    readline) echo 1024 ;;
    dropfile) echo 2048 ;;
    ansi) echo 512 ;;
    visit) echo 600 ;;
    league) echo 4096 ;;
    *) echo 1024 ;;
  esac
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/brixo-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# One target's run; its status in $scratch/<target>/status, its report in
# $scratch/<target>/report.
fuzz_one() {
  local t=$1 work="$scratch/$1"
  mkdir -p "$work/corpus" "$work/artifacts" "$work/tmp"
  if [ -d "$root/tests/fuzz/corpus/$t" ]; then
    cp "$root/tests/fuzz/corpus/$t"/* "$work/corpus/"
  fi
  # Every seed runs first, so the regression inputs in the corpus are checked
  # even in the quick run.
  if TMPDIR="$work/tmp" ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len="$(max_len "$t")" -timeout=20 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
    "$work/corpus" >"$work/log" 2>&1; then
    grep -E '^(Done|stat::number_of_executed_units)' "$work/log" | sed "s/^/  /" >"$work/report" || true
    echo 0 >"$work/status"
    return
  fi
  tail -n 40 "$work/log" >"$work/report"
  mkdir -p "$build/findings/$t"
  for f in "$work/artifacts"/*; do
    [ -e "$f" ] || continue
    cp "$f" "$build/findings/$t/"
    echo "fuzz_$t: input kept at $build/findings/$t/$(basename "$f")" >>"$work/report"
  done
  echo 1 >"$work/status"
}

# Each fuzzer is one process: as many run at once as there are cores, and
# their reports follow in the targets' order.
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  fuzz_one "$t" &
  running=$((running + 1))
done
wait
failed=()
for t in "${targets[@]}"; do
  echo "fuzz_$t: ${seconds}s"
  cat "$scratch/$t/report" 2>/dev/null || true
  [ "$(cat "$scratch/$t/status" 2>/dev/null)" = 0 ] || failed+=("$t")
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing failed: ${failed[*]}"
  exit 1
fi
echo "fuzzing passed: ${targets[*]}"
