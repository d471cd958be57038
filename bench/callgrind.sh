#!/usr/bin/env bash
# Runs one compile of a benchmark case under callgrind and prints the number
# of instructions it executed, leaving out the generation of its input:
# unlike time, that count barely moves between runs on a busy machine. ARGS choose the case as on the program's command
# line (e.g. `bench/callgrind.sh compile_bench plain-2^14`).
# usage: bench/callgrind.sh BENCH [ARGS...]
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ]; then
  echo "usage: bench/callgrind.sh BENCH [ARGS...]" >&2
  exit 2
fi
bench=$1
shift
command -v valgrind >/dev/null || { echo "valgrind not found: install with \`apt-get install valgrind\`" >&2; exit 1; }

bench/build.sh "$bench"
log=$(mktemp)
out=$(mktemp)
trap 'rm -f "$log" "$out"' EXIT

valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect='bench::compile_once*' "build-bench/bench/$bench" --once "$@" 2>"$log" || {
  status=$?
  cat "$log" >&2
  exit "$status"
}
total=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p; s/^summary: *\([0-9]*\).*/\1/p' "$out" | head -n 1)
if [ -z "$total" ] || [ "$total" = 0 ]; then
  echo "bench/callgrind.sh: nothing counted: $bench has no --once mode or no such case" >&2
  exit 1
fi
echo "$bench $*: $total instructions"
