#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) in build/fuzz and runs each one for
# the given number of seconds (default 30) on a copy of its seed corpus, which grows between runs.
# Usage: scripts/fuzz.sh [seconds] [target...]   e.g. scripts/fuzz.sh 600 url-fuzz
# The build uses CMAKE_BUILD_PARALLEL_LEVEL jobs (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-2}
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DNORVANE_FUZZ=ON -DNORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build/fuzz --target fuzz-targets
status=0
if [ $# -gt 0 ]; then targets=("${@/#/build/fuzz/bin/}"); else targets=(build/fuzz/bin/*-fuzz); fi
for target in "${targets[@]}"; do
  name=$(basename "$target")
  stem=${name%-fuzz}
  seeds="fuzz/corpus/${stem//-/_}"
  work="build/fuzz/corpus/${stem//-/_}"
  mkdir -p "$work"
  [ -d "$seeds" ] && cp -n "$seeds"/* "$work"/ 2>/dev/null || true
  echo "fuzzing $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
       -artifact_prefix="build/fuzz/$name-" "$work" 2> "build/fuzz/$name.log"; then
    echo "$name found a failure; see build/fuzz/$name.log"
    tail -n 40 "build/fuzz/$name.log"
    status=1
  else
    grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "build/fuzz/$name.log" | tail -n 2 || true
  fi
done
exit $status
