#!/usr/bin/env bash
# Runs each fuzz target once over its seeds and regression inputs: keeps them building and the
# inputs of fixed crashes fixed. Quiet on success.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/fuzz-build.sh
root=build/fuzz
declare -A corpus=([fuzz_kit_reader]=mxf [fuzz_kit_partial]=mxf [fuzz_check]=mxf [fuzz_sidecar_xml]=xml [fuzz_avc]=avc [fuzz_mpeg2]=mpeg2 [fuzz_zq7]=mp4 [fuzz_writer_xml]=wxml [fuzz_movapi]=mov [fuzz_movie]=mp4 [fuzz_writer_import]=mxf)
for t in "${!corpus[@]}"; do
  if ! "$root/fuzz/$t" -runs=0 -timeout=60 "$root/seeds/${corpus[$t]}" "fuzz/regressions/$t" > "$root/$t.seeds.log" 2>&1; then
    echo "fuzz seeds: $t failed, see $root/$t.seeds.log"; tail -30 "$root/$t.seeds.log"; exit 1
  fi
done
echo "fuzz seeds: ${#corpus[@]} targets ran their seeds and regression inputs"
