#!/usr/bin/env bash
# Builds the Debian package brixo_<version>_<arch>.deb from this source tree:
#   packaging/build-deb.sh [BUILD_DIR]      (default build-deb/)
# A build for the prefix /usr with Debian's flags and hardening, no tests
# or benchmarks; CPack makes the package. Prints the package's path last.
# Needs cmake, g++, make and dpkg-dev (dpkg-shlibdeps fills in Depends).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-deb}"

for tool in cmake g++ make dpkg-buildflags dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { echo "build-deb: $tool is missing" >&2; exit 1; }
done

# The flags Debian builds its packages with (-O2, stack protector, fortified
# functions, read-only relocations, immediate binding), as its own CMake
# builds take them: build type None, so CMake adds no optimisation of its
# own. CMake takes no CPPFLAGS, so those join the compiler's. No debug
# information: the programs are stripped into the package, and it would
# only cost the build a third of its time.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS) -g0 -DNDEBUG"
ldflags="$(dpkg-buildflags --get LDFLAGS)"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DBRIXO_TESTS=OFF -DBRIXO_BENCH=OFF -DBRIXO_WERROR=OFF -DBRIXO_DEBIAN=ON \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build" --target package -j "$(nproc 2>/dev/null || echo 2)" >/dev/null

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
deb="$build/brixo_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "build-deb: $deb was not made" >&2; exit 1; }
echo "$deb"
