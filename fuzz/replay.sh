#!/usr/bin/env bash
# Runs every seed and every mended finding once through each target, as CI
# does: any crash, leak, undefined behaviour or timeout fails. Findings still
# open (fuzz/findings/TARGET/open) are left out.
#   fuzz/replay.sh [BUILD_DIR]   (default build-fuzz)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-fuzz}"
"$root/fuzz/build.sh" "$build"
flags=(-entropic=0 -timeout=30 -rss_limit_mb=2048 -close_fd_mask=2)
for target in scss indented; do
  binary="$build/fuzz/fuzz_$target"
  "$binary" -runs=0 "${flags[@]}" "$build/fuzz/corpus/$target"
  findings=()
  for file in "$root/fuzz/findings/$target"/*; do
    [ -f "$file" ] && findings+=("$file")
  done
  if [ ${#findings[@]} -gt 0 ]; then
    "$binary" "${flags[@]}" "${findings[@]}"
  fi
done
