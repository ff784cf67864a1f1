#!/usr/bin/env bash
# Builds everything and runs every test, then again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the Debian package's proof. Installs what a
# fresh Debian machine lacks. Ends with each stage's result and the time taken;
# a failed stage fails the run.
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
# The league: packets' MACs through libcrypto, and its end-to-end test's
# mailer and network namespaces.
[ -f /usr/include/openssl/hmac.h ] || missing+=(libssl-dev)
[ -x /usr/sbin/binkd ] || missing+=(binkd)
command -v ip >/dev/null || [ -x /usr/sbin/ip ] || missing+=(iproute2)
command -v clang++ >/dev/null || missing+=(clang)
command -v clang-format >/dev/null || missing+=(clang-format)
compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null ||
  compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a" >/dev/null ||
  missing+=(libclang-rt-14-dev)
# The package proof installs a package, so it runs only as root or with sudo.
if [ "$(id -u)" -eq 0 ] || sudo -n true 2>/dev/null; then
  command -v lintian >/dev/null || missing+=(lintian)
  command -v dpkg-shlibdeps >/dev/null || missing+=(dpkg-dev)
  command -v man >/dev/null || missing+=(man-db)
  command -v groff >/dev/null || missing+=(groff-base)
  command -v useradd >/dev/null || missing+=(passwd)
  command -v setpriv >/dev/null || missing+=(util-linux)
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi

jobs=$(nproc 2>/dev/null || echo 2)

started=$SECONDS
summary=()
failures=0
# stage NAME COMMAND...: runs one stage and notes its result and time; status
# 77 is a stage that skipped itself (it says why).
stage() {
  local name="$1" began=$SECONDS status=0 result
  shift
  echo "=== $name"
  "$@" || status=$?
  case "$status" in
    0) result=passed ;;
    77) result=skipped ;;
    *) result=failed; failures=$((failures + 1)) ;;
  esac
  summary+=("$(printf '  %-24s %-8s %5d s' "$name" "$result" $((SECONDS - began)))")
  return "$status"
}

# Line tables only, enough for a failure's backtrace: full debug information
# costs a fifth of the compilers' time on a 2-core machine.
build() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DBRIXO_TESTS=ON -DBRIXO_BENCH=ON -DBRIXO_WERROR=ON >/dev/null &&
    cmake --build build -j "$jobs"
}
# The end-to-end tests mostly wait on the program, so more of them run at once
# than there are cores.
tests() {
  ctest --test-dir build --output-on-failure -j "$((jobs * 3))" --timeout 300
}
# The C++ files as .clang-format has them.
format() {
  bash tests/format.sh
}
# A short run of every fuzzer over its seed corpus.
fuzz() {
  bash tests/fuzz/run.sh --quick
}
# Under the sanitizers: every unit test, and the program through the in-process
# whole-visit tests; the end-to-end runs above already drive the real binary.
# Built with clang, every target with warnings as errors, so that both
# compilers build everything (the build above is gcc's).
sanitizer_build() {
  cmake -S . -B build-asan -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only \
    -DBRIXO_SANITIZE=ON -DBRIXO_TESTS=ON -DBRIXO_BENCH=ON -DBRIXO_WERROR=ON >/dev/null &&
    cmake --build build-asan -j "$jobs"
}
sanitized() {
  # Built beside the tests (below); its output is shown here.
  wait "$asan_pid"
  local built=$?
  cat "$asan_log"
  [ "$built" -eq 0 ] || return "$built"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 300 -LE e2e
}
# The Debian package built, linted, installed, used and removed.
package() {
  bash tests/package/run.sh
}

asan_log=$(mktemp)
trap 'rm -f "$asan_log"' EXIT
if stage build build; then
  # The sanitizer build runs beside the tests at a lower priority: the
  # end-to-end and stress tests mostly wait on the program, and they hold on
  # a busy machine.
  ( renice -n 10 "$BASHPID" >/dev/null; sanitizer_build ) >"$asan_log" 2>&1 &
  asan_pid=$!
  stage "unit+e2e tests" tests || true
else
  ( sanitizer_build ) >"$asan_log" 2>&1 &
  asan_pid=$!
  summary+=("$(printf '  %-24s %-8s' "unit+e2e tests" "not run (no build)")")
fi
stage format format || true
stage fuzz fuzz || true
stage "clang sanitizer build+tests" sanitized || true
stage package package || true

echo
echo "Summary:"
printf '%s\n' "${summary[@]}"
printf '  %-24s %-8s %5d s\n' total "" $((SECONDS - started))
[ "$failures" -eq 0 ]
