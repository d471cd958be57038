#!/usr/bin/env bash
# Builds benchmark programs in a Release tree of their own (build-bench),
# quietly unless the build fails.
# usage: bench/build.sh TARGET...
set -euo pipefail
cd "$(dirname "$0")/.."

log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVELMORA_ADDON=OFF -DVELMORA_TESTS=OFF &&
       cmake --build build-bench --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-4}" --target "$@"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "bench/build.sh: building $* failed" >&2
  exit 1
fi
