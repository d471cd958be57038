#!/usr/bin/env bash
# Fuzzes one target for a while on several cores:
#   fuzz/run.sh scss|indented SECONDS [WORKERS]
# Builds the targets in build-fuzz first (VELMORA_FUZZ_BUILD overrides). New
# inputs gather in build-fuzz/fuzz/work/TARGET; crashes, leaks, timeouts and
# out-of-memory inputs land in build-fuzz/fuzz/found/TARGET. Minimise each one
# (fuzz_TARGET -minimize_crash=1 -runs=10000 FILE) and keep it under
# fuzz/findings/TARGET once mended, where CI replays it, or under
# fuzz/findings/TARGET/open while it is not.
#
# Limits: 10 s per input, far above the milliseconds a 4 KB stylesheet takes
# even under the sanitizers, so only a hang or a runaway blow-up trips it
# (inputs with "@while" are skipped by the targets themselves); 2 GB of memory
# per worker; inputs of at most 4 KB, which keeps the search on structure
# rather than sheer size.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
target="${1:?usage: fuzz/run.sh scss|indented SECONDS [WORKERS]}"
seconds="${2:?usage: fuzz/run.sh scss|indented SECONDS [WORKERS]}"
workers="${3:-4}"
build="${VELMORA_FUZZ_BUILD:-$root/build-fuzz}"

"$root/fuzz/build.sh" "$build"

binary="$build/fuzz/fuzz_$target"
[ -x "$binary" ] || { echo "no fuzz target '$target'" >&2; exit 2; }
work="$build/fuzz/work/$target"
found="$build/fuzz/found/$target"
mkdir -p "$work" "$found"
# Mended findings seed the search; those still open (findings/TARGET/open) do not.
find "$root/fuzz/findings/$target" -maxdepth 1 -type f -exec cp {} "$work/" \; 2>/dev/null || true

# Entropic scheduling is off: with this library's many coverage features
# clang 14 spends most of its time updating their weights. Warnings and
# @debug output go nowhere (crash reports still reach the log).
cd "$found"
exec "$binary" -fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
  -max_total_time="$seconds" -entropic=0 -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
  -close_fd_mask=2 -dict="$root/fuzz/scss.dict" -artifact_prefix="$found/" \
  "$work" "$build/fuzz/corpus/$target"
