#!/usr/bin/env bash
# Holds the C++ files git tracks to .clang-format (clang-format 14):
#
#   tests/format.sh          names each file that differs and fails
#   tests/format.sh --fix    rewrites them
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$format" ]; then
  echo "clang-format not found (apt-get install clang-format)" >&2
  exit 1
fi
if [ "${1:-}" = --fix ]; then
  git ls-files -z '*.cpp' '*.h' | xargs -0 -n 16 -P "$(nproc)" "$format" -i
  exit 0
fi
differ=$(git ls-files -z '*.cpp' '*.h' |
  xargs -0 -n 1 -P "$(nproc)" sh -c '"$0" --dry-run --Werror --ferror-limit=1 "$1" 2>/dev/null || echo "$1"' "$format")
if [ -n "$differ" ]; then
  echo "$differ" | sort
  echo "$(echo "$differ" | wc -l) files differ from .clang-format: tests/format.sh --fix rewrites them" >&2
  exit 1
fi
echo "every C++ file is as .clang-format has it"
