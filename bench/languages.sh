#!/usr/bin/env bash
# Whole jobs of a 24-megapixel photo (6000 x 4000 JPEG) on A4 through the Java command-line host,
# every language upright, turned (landscape) and upright on the photo turned beforehand, with and
# without a temporary folder; PDF also with 50 pages. Beside them, in the same run, Ghostscript's
# nearest device and djpeg decoding the same file. Time is the median of REPS runs, less the
# median of a job of a tiny picture (the JVM's start); memory is the peak RSS of the process. A
# row's three layouts, the tiny job, djpeg and the Ghostscript device take turns within each
# repetition, so that the row's ratios compare runs made in the same moments of the machine.
#
# Usage: bench/languages.sh [build dir]   (default build/release)
# Environment: REPS (5), TIMEOUT seconds per run (120), WORK folder (build dir/bench-languages),
#              ONLY (a regex of the row names to run, e.g. 'pdf|fax').
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(realpath "${1:-build/release}")"
reps="${REPS:-5}"
limit="${TIMEOUT:-120}"
only="${ONLY:-.}"
work="${WORK:-$build/bench-languages}"
mkdir -p "$work/temp"
jar="$build/host/tpc_host.jar"
heap=""
[ -f "$jar" ] || { echo "no $jar: build first" >&2; exit 1; }

photo="$work/photo.jpg"
turned="$work/photo-turned.jpg"
tiny="$work/tiny.png"
if [ ! -f "$photo" ]; then
  convert -size 6000x4000 gradient:orange-navy \
    \( -size 6000x4000 xc:gray50 -attenuate 0.4 +noise Gaussian \) -compose overlay -composite \
    -quality 90 "$photo"
fi
[ -f "$turned" ] || convert "$photo" -rotate 90 -quality 90 "$turned"
[ -f "$tiny" ] || convert -size 16x16 xc:orange "$tiny"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR ? v[int((NR + 1) / 2)] : "nan") }'; }

# Runs a command once; prints "<ms> <peak RSS MiB>", "timeout", or "failed" (its log in $work/log).
once() {
  local start end rc=0
  # The last job's output goes first: truncating it would fall inside the next job's time.
  rm -rf "$work/fax" "$work/out.prn" && mkdir -p "$work/fax"
  start=$(date +%s%N)
  timeout "$limit" /usr/bin/time -f '%M' -o "$work/rss" "$@" >"$work/log" 2>&1 || rc=$?
  end=$(date +%s%N)
  if [ $rc -eq 124 ]; then
    echo timeout
  elif [ $rc -ne 0 ]; then
    echo failed
  else
    echo "$(((end - start) / 1000000)) $(($(tail -1 "$work/rss") / 1024))"
  fi
}

# Runs a command REPS times; prints "<median ms> <median peak RSS MiB>", or "timeout".
measure() {
  local times=() rss=() i ms kb
  for ((i = 0; i < reps; i++)); do
    read -r ms kb < <(once "$@")
    if [ "$ms" = failed ]; then
      echo "failed (see $work/log)" >&2
      ms=timeout
    fi
    if [ "$ms" = timeout ]; then
      echo timeout
      return
    fi
    times+=("$ms")
    rss+=("$kb")
  done
  echo "$(printf '%s\n' "${times[@]}" | median) $(printf '%s\n' "${rss[@]}" | median)"
}

# The layouts of one row in turn within each repetition, with the tiny job, djpeg and the
# Ghostscript device beside them, so that the machine's drift falls on all alike:
# measure_layouts <device> <dpi> <temp> <PrintFiles options...>; sets lms and lrss by layout,
# and lms[tiny], lms[djpeg] and lms[gs].
layouts=(upright turned pre-turned)
declare -A lms=() lrss=()
measure_layouts() {
  local device=$1 dpi=$2 temp=$3 layout i ms kb
  shift 3
  declare -A ltimes=() lkb=() out=()
  for ((i = 0; i < reps; i++)); do
    for layout in tiny djpeg gs "${layouts[@]}"; do
      [ -n "${out[$layout]:-}" ] && continue
      case $layout in
        tiny) job "$temp" --pdl pcl6 "$tiny" ;;
        djpeg) cmd=(djpeg -outfile /dev/null "$photo") ;;
        gs) gsjob "$device" "$dpi" ;;
        upright) job "$temp" "$@" "$photo" ;;
        turned) job "$temp" "$@" --landscape "$photo" ;;
        pre-turned) job "$temp" "$@" "$turned" ;;
      esac
      read -r ms kb < <(once "${cmd[@]}")
      if [ "$ms" = failed ]; then
        echo "failed (see $work/log)" >&2
        ms=timeout
      fi
      if [ "$ms" = timeout ]; then
        out[$layout]=timeout
        continue
      fi
      ltimes[$layout]+="$ms "
      lkb[$layout]+="$kb "
    done
  done
  for layout in tiny djpeg gs "${layouts[@]}"; do
    if [ -n "${out[$layout]:-}" ]; then
      lms[$layout]=timeout
      lrss[$layout]=-
    else
      lms[$layout]=$(tr ' ' '\n' <<<"${ltimes[$layout]}" | grep . | median)
      lrss[$layout]=$(tr ' ' '\n' <<<"${lkb[$layout]}" | grep . | median)
    fi
  done
}

# The command line of a job: job <temp: yes|no> <PrintFiles options...>, into the array cmd.
job() {
  local temp=$1
  shift
  local folder=""
  [ "$temp" = yes ] && folder="$work/temp"
  cmd=(java ${heap:+"$heap"} -Dfile.encoding=UTF-8 -Djava.library.path="$build" -cp "$jar"
    com.trv.print.zephra.tool.PrintFiles --temp "$folder" --out "$work/out.prn" "$@")
}

# Ghostscript drawing the photo fitted to A4: gsjob <device> <dpi>, into the array cmd.
gsjob() {
  cmd=(gs -q -dSAFER -dBATCH -dNOPAUSE --permit-file-read="$work/" -sPAPERSIZE=a4 -dFIXEDMEDIA
    -sDEVICE="$1" -r"$2" -sOutputFile="$work/gs.out" viewjpeg.ps -c "($photo) viewJPEG showpage")
}

job yes --pdl pcl6 "$tiny"
read -r jvm _ < <(measure "${cmd[@]}")
read -r djpeg _ < <(measure djpeg -outfile /dev/null "$photo")
echo "JVM and tiny job: $jvm ms; djpeg alone: $djpeg ms (each row takes off, and divides by, its own"
echo "medians of these, measured in turn with its layouts)"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b + 0 > 0 && a != "timeout") printf "%.2f", a / b; else print "-" }'; }

printf '%-22s %-5s %-11s %8s %8s %9s %8s %8s %10s\n' row temp layout ms 'RSS MiB' device gs-ms '/gs' '/djpeg'
# name | PrintFiles options | Ghostscript device | its dpi
rows=(
  "pclxl-colour|--pdl pcl6 --resolution 600|pxlcolor|600"
  "pclxl-mono|--pdl pcl6 --resolution 600 --mono|pxlmono|600"
  "qvx|--pdl qvx --resolution 600|jpeg|600"
  "pcl3gui|--pdl pcl3gui --resolution 600|jpeg|600"
  "pdf|--pdl pdf|jpeg|300"
  "fax|--pdl fax --fax-folder $work/fax --fax-fine|tiffg4|204"
)
for row in "${rows[@]}"; do
  IFS='|' read -r name opts device dpi <<<"$row"
  [[ "$name" =~ $only ]] || continue
  for temp in yes no; do
    # shellcheck disable=SC2086
    measure_layouts "$device" "$dpi" "$temp" $opts
    rowjvm=${lms[tiny]}
    rowdjpeg=${lms[djpeg]}
    gms=${lms[gs]}
    for layout in "${layouts[@]}"; do
      ms=${lms[$layout]}
      mib=${lrss[$layout]}
      [ "$ms" != timeout ] && [ "$rowjvm" != timeout ] && ms=$((ms > rowjvm ? ms - rowjvm : 0))
      extra=""
      [ "$layout" = upright ] && extra="tiny job $rowjvm ms, djpeg $rowdjpeg ms"
      [ "$layout" = pre-turned ] && extra="turned/pre-turned $(ratio "$turnedms" "$ms")"
      [ "$layout" = turned ] && turnedms=$ms
      printf '%-22s %-5s %-11s %8s %8s %9s %8s %8s %10s %s\n' "$name" "$temp" "$layout" "$ms" "$mib" \
        "$device" "$gms" "$(ratio "$ms" "$gms")" "$(ratio "$ms" "$rowdjpeg")" "$extra"
    done
  done
done
rm -f "$work"/temp/*

if [[ "pdf-pages" =~ $only ]]; then
  # The JVM's heap is held small here, so that the peak shows the library's memory rather than
  # the garbage the host's many small write arrays leave in a heap the JVM lets grow.
  heap=-Xmx32m
  for pages in 1 10 50; do
    files=()
    for ((i = 0; i < pages; i++)); do files+=("$photo"); done
    for temp in yes no; do
      job "$temp" --pdl pdf "${files[@]}"
      read -r ms rss < <(measure "${cmd[@]}")
      [ "$ms" != timeout ] && ms=$((ms > jvm ? ms - jvm : 0))
      printf '%-22s %-5s %-11s %8s %8s\n' "pdf-$pages-pages" "$temp" upright "$ms" "$rss"
    done
  done
fi
rm -f "$work/out.prn" "$work/gs.out"
