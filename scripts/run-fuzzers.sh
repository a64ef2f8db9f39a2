#!/usr/bin/env bash
# Runs the libFuzzer targets of the fuzz build one after another, each for SECONDS (default 30)
# on a scratch copy of its seeds, and prints each one's last status line (runs, exec/s). New
# inputs stay in the scratch folder, never in fuzz/corpus; the engine's own output is closed
# (libFuzzer still prints a crash report). A crash input is copied to
# build/fuzz/crashes/<target>/ to be fixed and kept in fuzz/<target>_crashes/.
#   scripts/run-fuzzers.sh [SECONDS] [TARGET...]     (TARGET: interpreter, image_png, ...)
set -uo pipefail
seconds=${1:-30}
shift || true
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$root/build/fuzz/fuzz
if [ $# -eq 0 ]; then
  set -- $(ls "$root/fuzz/corpus")
fi
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
status=0
for target in "$@"; do
  program=$bin/fuzz_$target
  if [ ! -x "$program" ]; then
    echo "$target: not built (make fuzz)"
    status=1
    continue
  fi
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/tsumugi_fuzz_${target}_XXXXXX")
  cp -r "$root/fuzz/corpus/$target/." "$scratch/"
  log=$scratch.log
  (cd "$scratch" && "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=3 \
    -artifact_prefix="$scratch/crash-" "$scratch") >"$log" 2>&1
  rc=$?
  echo "$target: $(grep -E '^#[0-9]+' "$log" | tail -1)"
  if [ $rc -ne 0 ]; then
    status=1
    mkdir -p "$root/build/fuzz/crashes/$target"
    cp "$scratch"/crash-* "$scratch"/timeout-* "$scratch"/oom-* "$root/build/fuzz/crashes/$target/" \
      2>/dev/null
    echo "$target: FAILED (exit $rc); log $log, inputs in build/fuzz/crashes/$target/"
  else
    rm -f "$log"
  fi
  rm -rf "$scratch"
done
exit $status
