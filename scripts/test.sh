#!/usr/bin/env bash
# Builds the library and its tests twice (release with the benchmarks, and ASan+UBSan) and runs
# the whole suite on both.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
for cfg in release asan; do
  extra=()
  [ "$cfg" = asan ] && extra=(-DCMAKE_BUILD_TYPE=Debug -DTPC_SANITIZE=ON)
  [ "$cfg" = release ] && extra=(-DCMAKE_BUILD_TYPE=Release -DTPC_BUILD_BENCH=ON)
  cmake -S . -B "build/$cfg" "${extra[@]}" >/dev/null
  cmake --build "build/$cfg" -j "$jobs"
  echo "== tests: $cfg"
  ctest --test-dir "build/$cfg" -j "$jobs" --output-on-failure --timeout 600
done

# The fuzz targets (clang, libFuzzer), each for a short time; a crash fails the run.
bash scripts/fuzz.sh
