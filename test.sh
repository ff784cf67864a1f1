#!/usr/bin/env bash
# Builds everything and runs every test, then again under AddressSanitizer and
# UndefinedBehaviorSanitizer. Installs what a fresh Debian machine lacks.
set -euo pipefail
cd "$(dirname "$0")"

missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v g++ >/dev/null || missing+=(g++)
command -v make >/dev/null || missing+=(make)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
[ -f /usr/include/gmock/gmock.h ] || missing+=(libgmock-dev)
[ -x /usr/bin/python3 ] || missing+=(python3)
/usr/bin/python3 -c 'import pyte' 2>/dev/null || missing+=(python3-pyte)
/usr/bin/python3 -c 'import html5lib' 2>/dev/null || missing+=(python3-html5lib)
command -v faketime >/dev/null || missing+=(faketime)
command -v strace >/dev/null || missing+=(strace)
command -v clang++ >/dev/null || missing+=(clang)
compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null ||
  compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a" >/dev/null ||
  missing+=(libclang-rt-14-dev)
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi

jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIXO_TESTS=ON >/dev/null
cmake --build build -j "$jobs"
# The end-to-end tests mostly wait on the program, so more of them run at once
# than there are cores.
ctest --test-dir build --output-on-failure -j "$((jobs * 3))" --timeout 300

# A short run of every fuzzer over its seed corpus.
bash tests/fuzz/run.sh --quick

# Under the sanitizers: every unit test, and the program through the in-process
# whole-visit tests; the end-to-end runs above already drive the real binary.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DBRIXO_SANITIZE=ON -DBRIXO_TESTS=ON \
  -DBRIXO_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 300 -LE e2e
