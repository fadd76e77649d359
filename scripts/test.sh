#!/usr/bin/env bash
# Builds the library and its tests twice (release with the benchmarks, and ASan+UBSan), runs the
# whole suite on both (a skipped test fails the run), runs the threaded tests under
# ThreadSanitizer, then runs every fuzz target briefly.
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
  # No test is meant to skip: CTest counts a skipped test (a GTEST_SKIP, or a failed suite
  # set-up, which gtest reports as skipped) as not run, and still passes the run.
  junit="$PWD/build/$cfg/ctest-results.xml"
  rm -f "$junit"
  rc=0
  ctest --test-dir "build/$cfg" -j "$jobs" --output-on-failure --timeout 600 --output-junit "$junit" || rc=$?
  [ -s "$junit" ] || { echo "no test results in $junit" >&2; exit 1; }
  notrun=$(grep -c '<testcase [^>]*status="\(notrun\|disabled\)"' "$junit" || true)
  if [ "$notrun" -ne 0 ]; then
    echo "== $cfg: $notrun test(s) skipped or disabled:" >&2
    grep -o '<testcase name="[^"]*"[^>]*status="\(notrun\|disabled\)"' "$junit" | cut -d'"' -f2 >&2
    exit 1
  fi
  [ "$rc" -eq 0 ] || exit "$rc"
done

# The threaded parts (the band worker pool, the thread teams kept for repeated rounds, the row
# producer, the image reader's decoding thread, the scaler's helpers, the scratch rotater's
# placing thread, the TIFF row coder of fax pages, the JPEG strips made ahead, JPEG rows decoded
# over column strips or in parts of a window, files read at offsets on several threads, and every
# language's jobs on several workers against one)
# once more under ThreadSanitizer; a data race fails the run.
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DTPC_TSAN=ON >/dev/null
cmake --build build/tsan -j "$jobs" --target band_workers_tests composer_source_tests imglib_reader_tests \
  imglib_scale_tests imglib_rotate_tests imglib_tiff_encoder_tests fax_composer_tests imglib_jpeg_tests imglib_stream_tests imglib_core_tests
echo "== tests: tsan"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build/tsan -j "$jobs" --output-on-failure --timeout 900 \
  -R '^((BandWorkers|WorkerJobs|JpegFixtures|ImageReaderFeed|BilinearScaler|TIFFCodingThread|JPEGStripIndex|JPEGParallelRows|ThreadTeam)\.|Rotaters\.Scratch|ImageReader\.BaselineJpegTurnedWithoutScratchMatchesTheScratchPathAndDjpeg$|JPEGDecoder\.Window(RowsOnSeveralThreadsAreTheRowsOfOneThread|sThatCannotComeInPartsTakeNoRow)$|FileIOStream\.ReadOnlyFormsAreReadAtOffsetsOnSeveralThreadsAtOnce$|FaxComposer\.(CancelLeavesNoFiles|PageFileThatFailsWritingMidway)$)'

# The fuzz targets (clang, libFuzzer), each for a short time; a crash fails the run.
bash scripts/fuzz.sh
