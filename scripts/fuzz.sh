#!/usr/bin/env bash
# Runs every fuzz target for SECONDS (default 300), all at once; new corpus entries stay under
# build/fuzz/corpus, crashes under build/fuzz/crashes. Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
./scripts/install-deps.sh
./scripts/fuzz-build.sh
root=build/fuzz
declare -A corpus=([fuzz_kit_reader]=mxf [fuzz_kit_partial]=mxf [fuzz_check]=mxf [fuzz_sidecar_xml]=xml [fuzz_avc]=avc [fuzz_mpeg2]=mpeg2 [fuzz_zq7]=mp4 [fuzz_writer_xml]=wxml [fuzz_movapi]=mov [fuzz_movie]=mp4 [fuzz_writer_import]=mxf)
pids=()
for t in "${!corpus[@]}"; do
  mkdir -p "$root/corpus/$t" "$root/crashes/$t"
  "$root/fuzz/$t" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -max_len=262144 \
    -print_final_stats=1 -artifact_prefix="$root/crashes/$t/" \
    "$root/corpus/$t" "$root/seeds/${corpus[$t]}" "fuzz/regressions/$t" > "$root/$t.log" 2>&1 &
  pids+=("$!:$t")
done
status=0
for entry in "${pids[@]}"; do
  pid=${entry%%:*} t=${entry#*:}
  if wait "$pid"; then r=ok; else r=FAILED; status=1; fi
  execs=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$root/$t.log" | grep -o '[0-9]*$' || true)
  cov=$(grep -o 'cov: [0-9]*' "$root/$t.log" | tail -1 || true)
  echo "$t: $r, ${execs:-?} exec/s, ${cov:-cov: ?} (log $root/$t.log)"
done
exit $status
