#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build/fuzz), makes their seeds with the standard
# image tools and runs every target at once for FUZZ_SECONDS seconds (30 by default). A crash,
# a sanitizer report, a leak, a slow input or an out-of-memory input fails the run; the input
# is then kept in build/fuzz/artifacts/<target>/ and the log in build/fuzz/logs/<target>.log.
#   FUZZ_SECONDS=600 bash scripts/fuzz.sh            # longer
#   FUZZ_TARGETS="jpeg cts" bash scripts/fuzz.sh     # some targets only
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build/fuzz
seconds=${FUZZ_SECONDS:-30}
read -r -a targets <<< "${FUZZ_TARGETS:-jpeg png gif bmp tiff reader cts engine pcl3gui qvx}"

CC=clang CXX=clang++ cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTPC_FUZZ=ON -DTPC_BUILD_TESTS=OFF >/dev/null
cmake --build "$out" -j "$(nproc)" --target fuzz_targets
bash tests/fuzz/make_seeds.sh "$out/seeds" "$out/tests/fuzz/fuzz_cts_seeds"

echo "== fuzz: ${targets[*]} for ${seconds} s each"
declare -A pids
for t in "${targets[@]}"; do
  run=$out/run/$t
  rm -rf "$out/artifacts/$t"
  mkdir -p "$run/corpus" "$out/artifacts/$t" "$out/logs"
  # The engine target names files relative to its working folder: give it the tables.
  [ "$t" = engine ] && cp "$out/seeds/cts/"*.cts "$run/"
  extra=()
  [ -f "tests/fuzz/$t.dict" ] && extra+=("-dict=$root/tests/fuzz/$t.dict")
  (cd "$run" && exec "$out/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
     -max_len=65536 -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$out/artifacts/$t/" \
     "${extra[@]}" corpus "$out/seeds/$t") > "$out/logs/$t.log" 2>&1 &
  pids[$t]=$!
done

failed=()
for t in "${targets[@]}"; do
  if wait "${pids[$t]}"; then status=ok; else status=FAILED; failed+=("$t"); fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/logs/$t.log")
  printf '%-8s %-6s %s execs\n' "$t" "$status" "${execs:-?}"
done
if [ ${#failed[@]} -gt 0 ]; then
  for t in "${failed[@]}"; do
    echo "== fuzz $t failed: log $out/logs/$t.log, input in $out/artifacts/$t/"
    grep -m 20 -E "ERROR|SUMMARY|==[0-9]+==|Test unit written|runtime error" "$out/logs/$t.log" || true
  done
  exit 1
fi
