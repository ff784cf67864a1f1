#!/usr/bin/env bash
# Builds the game and starts a local visit in this terminal, in a scratch door
# directory (.scratch/demo) that is kept between runs: a second run on the same
# day meets the once-a-day rule. `./play.sh --fresh` starts from a new directory.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
cd "$root"

missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v g++ >/dev/null || missing+=(g++)
command -v make >/dev/null || missing+=(make)
# libcrypto, for the sysop program's league packets (CMake looks for it).
[ -f /usr/include/openssl/hmac.h ] || missing+=(libssl-dev)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target brixo -j "$(nproc 2>/dev/null || echo 2)" >/dev/null

scratch="$root/.scratch/demo"
if [ "${1:-}" = "--fresh" ]; then rm -rf "$scratch"; fi
mkdir -p "$scratch"
for f in demo/door.sys data/brixoin.ans data/brixoin.asc data/brplayer.doc; do
  [ -e "$scratch/$(basename "$f")" ] || cp "$f" "$scratch/"
done
cd "$scratch"
exec "$root/build/brixo" door.sys
