#!/usr/bin/env bash
# Runs the fuzz targets of fuzz/targets.txt (all, or the ones named) for SECONDS each (default
# 300), FUZZ_AT_ONCE of them at a time (default: all); new corpus entries stay under
# build/fuzz/corpus, crashes under build/fuzz/crashes. Each target reads its dictionary
# (build/fuzz/dict, made by scripts/fuzz-dict.py); the temporary folders of the targets that lay
# out files are made in memory (/dev/shm) where there is one, as a disk's write-back on each
# input's file costs more than the run. Usage: scripts/fuzz.sh [SECONDS [TARGET...]]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
shift || true
./scripts/install-deps.sh
./scripts/fuzz-build.sh
root=build/fuzz
declare -A corpus=() max_len=()
while read -r name _ seeds longest _; do
  corpus[$name]=$seeds max_len[$name]=$longest
done < <(grep '^fuzz_' fuzz/targets.txt)
if [ $# -gt 0 ]; then chosen=("$@"); else mapfile -t chosen < <(awk '/^fuzz_/ { print $1 }' fuzz/targets.txt); fi
at_once=${FUZZ_AT_ONCE:-${#chosen[@]}}
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

report() {
  local t=$1 r=$2 execs cov ft
  execs=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$root/$t.log" | grep -o '[0-9]*$' || true)
  cov=$(grep -o 'cov: [0-9]*' "$root/$t.log" | tail -1 || true)
  ft=$(grep -o 'ft: [0-9]*' "$root/$t.log" | tail -1 || true)
  echo "$t: $r, ${execs:-?} exec/s, ${cov:-cov: ?}, ${ft:-ft: ?} (log $root/$t.log)"
}

status=0
declare -A running=()
finish_one() {
  local pid
  wait -n -p pid "${!running[@]}" && r=ok || { r=FAILED; status=1; }
  report "${running[$pid]}" "$r"
  unset "running[$pid]"
}
for t in "${chosen[@]}"; do
  [ -n "${corpus[$t]:-}" ] || { echo "fuzz.sh: no target $t in fuzz/targets.txt" >&2; exit 2; }
  longest=${max_len[$t]}
  if [ "$longest" = whole ]; then
    # The largest seed, so that every seed is read whole (footers, index tables, random index packs).
    longest=$(find -L "$root/seeds/${corpus[$t]}" -type f -printf '%s\n' | sort -n | tail -1)
  fi
  mkdir -p "$root/corpus/$t" "$root/crashes/$t"
  while [ ${#running[@]} -ge "$at_once" ]; do finish_one; done
  "$root/fuzz/$t" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -max_len="${longest:-262144}" \
    -print_final_stats=1 -dict="$root/dict/$t.dict" -artifact_prefix="$root/crashes/$t/" \
    "$root/corpus/$t" "$root/seeds/${corpus[$t]}" "fuzz/regressions/$t" > "$root/$t.log" 2>&1 &
  running[$!]=$t
done
while [ ${#running[@]} -gt 0 ]; do finish_one; done
exit $status
