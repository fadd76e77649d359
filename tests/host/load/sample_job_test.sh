#!/usr/bin/env bash
# The README's sample job: the command-line host prints the generated picture by direct print;
# the job must succeed and the output must carry the picture unchanged behind its PJL lines.
# Usage: sample_job_test.sh <work folder> <java command and options...>
set -euo pipefail
work="$1"
shift
rm -rf "$work"
mkdir -p "$work"
picture="$work/sample.png"
out="$work/sample.prn"
convert -size 600x400 gradient:white-navy -fill orange -draw "circle 300,200 300,80" "$picture"
[ -s "$picture" ] || { echo "FAIL: convert made no picture" >&2; exit 1; }

set +e
"$@" com.trv.print.zephra.tool.PrintFiles --pdl direct --job-name Sample --temp "$work" --out "$out" "$picture" \
  > "$work/host.txt" 2>&1
rc=$?
set -e
cat "$work/host.txt"
fail() { echo "FAIL: $*" >&2; exit 1; }
[ "$rc" -eq 0 ] || fail "the host exited with $rc"
size=$(stat -c %s "$out")
grep -qx "result: 1, $size bytes written to $out" "$work/host.txt" || fail "no result 1 with the $size bytes of the output"
grep -q "^status: job started (0, 0)$" "$work/host.txt" || fail "no job started status"

# PJL block, the picture byte for byte, the closing UEL.
uel=$'\e%-12345X'
[ "$(head -c 29 "$out")" = "${uel}@PJL COMMENT Zephra"$'\r' ] || fail "the output does not start with the PJL comment"
[ "$(tail -c 9 "$out")" = "$uel" ] || fail "the output does not end with a UEL"
psize=$(stat -c %s "$picture")
head -c -9 "$out" | tail -c "$psize" | cmp - "$picture" || fail "the payload is not the picture"
header=$((size - 9 - psize))
[ "$header" -gt 0 ] || fail "no PJL block before the payload"
head -c "$header" "$out" | tail -c 25 | cmp -s - <(printf '@PJL ENTER LANGUAGE=PNG\r\n') ||
  fail "the PJL block does not end with ENTER LANGUAGE=PNG"
echo "payload unchanged"
