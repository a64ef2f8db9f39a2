#!/usr/bin/env bash
# Runs every benchmark and prints one table. Figures are compared with the reference rows
# measured in the same run (memcpy, plain reads, Lua 5.2...), because machines are noisy.
set -euo pipefail
build=${1:-build/release}
cd "$build"
exec ./bench/tsumugi_bench --benchmark_counters_tabular=true "${@:2}"
