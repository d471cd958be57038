#!/usr/bin/env bash
# Builds the benchmarks in a Release tree of their own (build-bench) and runs
# each program N times (default 5), every time in a fresh process. Prints per
# case the median of the medians the runs reported, the fastest of their
# fastest times and the largest peak; a growth line is the median of the
# runs' growth figures.
# usage: bench/run.sh [-n N] [BENCH...]   (default: every program in bench/CMakeLists.txt)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5
if [ "${1:-}" = -n ]; then
  runs=$2
  shift 2
fi
if [ $# -gt 0 ]; then
  benches=("$@")
else
  mapfile -t benches < <(sed -n 's/^add_executable(\([a-z_]*\) EXCLUDE_FROM_ALL.*/\1/p' bench/CMakeLists.txt)
fi

bench/build.sh "${benches[@]}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One row per reported line: kind, name, median (or growth), fastest, peak MB, status.
rows() {
  sed -nE \
    -e 's/^(.*[^ ]) +[0-9.]+ KB input  median +([0-9.]+) s  fastest +([0-9.]+) s +([0-9.]+) MB peak  (ok|FAILED)$/case\t\1\t\2\t\3\t\4\t\5/p' \
    -e 's/^(.*[^ ]) +growth +([0-9.]+)$/growth\t\1\t\2\t0\t0\tok/p' "$1"
}

summarize() {
  awk -F'\t' -v bench="$1" -v runs="$runs" '
    !($2 in seen) { seen[$2] = 1; order[++n] = $2; kind[$2] = $1; fastest[$2] = $4; status[$2] = "ok" }
    {
      values[$2, ++count[$2]] = $3
      if ($4 < fastest[$2]) fastest[$2] = $4
      if ($5 > peak[$2]) peak[$2] = $5
      if ($6 != "ok") status[$2] = "FAILED"
    }
    END {
      for (i = 1; i <= n; i++) {
        name = order[i]; m = count[name]
        for (a = 2; a <= m; a++)
          for (b = a; b > 1 && values[name, b] < values[name, b - 1]; b--) {
            t = values[name, b]; values[name, b] = values[name, b - 1]; values[name, b - 1] = t
          }
        mid = values[name, int((m + 1) / 2)]
        if (kind[name] == "growth")
          printf "%-16s %-36s growth %5.2f\n", bench, name, mid
        else
          printf "%-16s %-36s median %7.3f s  fastest %7.3f s  %7.1f MB peak  %s%s\n", bench, name, mid,
                 fastest[name], peak[name], status[name], m < runs ? " (" m " of " runs " runs)" : ""
      }
    }'
}

echo "each program runs $runs times in a fresh process; times are medians over those runs"
failed=0
for bench in "${benches[@]}"; do
  : >"$work/rows"
  reported=0
  for ((i = 1; i <= runs; i++)); do
    status=0
    "build-bench/bench/$bench" >"$work/out" 2>"$work/err" || status=$?
    rows "$work/out" >>"$work/rows"
    if [ "$status" -ne 0 ]; then
      failed=1
      if [ "$reported" -eq 0 ]; then
        echo "$bench: exit status $status; its first messages:" >&2
        head -n 20 "$work/err" >&2
        reported=1
      fi
    fi
  done
  summarize "$bench" <"$work/rows"
done
exit "$failed"
