#!/usr/bin/env bash
# Runs the fuzz targets of fuzz/targets.txt (all, or the ones named) for SECONDS each (default
# 300), FUZZ_AT_ONCE of them at a time (default: all); new corpus entries stay under
# build/fuzz/corpus, crashes under build/fuzz/crashes. Each target reads its dictionary
# (build/fuzz/dict, made by scripts/fuzz-dict.py); the temporary folders of the targets that lay
# out files are made in memory (/dev/shm) where there is one, as a disk's write-back on each
# input's file costs more than the run. Each running target has a CPU of its own (FUZZ_PIN=0 leaves
# that to the system): the targets whose product hands the input to a worker thread run about a
# third faster when the hand-overs stay on one CPU. Usage: scripts/fuzz.sh [SECONDS [TARGET...]]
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

# The CPUs this script may use, from the kernel's list ("0-3,8,10-11").
cpus=()
IFS=, read -ra ranges < <(awk '/^Cpus_allowed_list:/ { print $2 }' /proc/self/status)
for r in "${ranges[@]}"; do
  if [[ $r == *-* ]]; then for ((c = ${r%-*}; c <= ${r#*-}; ++c)); do cpus+=("$c"); done; else cpus+=("$r"); fi
done
# More targets at once than CPUs share them as the system sees fit.
pin=${FUZZ_PIN:-1}
[ "$at_once" -le "${#cpus[@]}" ] || pin=0
declare -A cpu_free=()
for c in "${cpus[@]}"; do cpu_free[$c]=1; done

status=0
declare -A running=() cpu_of=()
finish_one() {
  local pid
  wait -n -p pid "${!running[@]}" && r=ok || { r=FAILED; status=1; }
  report "${running[$pid]}" "$r"
  [ -z "${cpu_of[$pid]:-}" ] || cpu_free[${cpu_of[$pid]}]=1
  unset "running[$pid]" "cpu_of[$pid]"
}
# Takes a free CPU into cpu.
take_cpu() {
  local c
  for c in "${cpus[@]}"; do
    if [ "${cpu_free[$c]}" = 1 ]; then cpu_free[$c]=0; cpu=$c; return; fi
  done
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
  cpu=
  launch=()
  if [ "$pin" = 1 ]; then take_cpu; launch=(taskset -c "$cpu"); fi
  "${launch[@]}" "$root/fuzz/$t" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -max_len="${longest:-262144}" \
    -print_final_stats=1 -dict="$root/dict/$t.dict" -artifact_prefix="$root/crashes/$t/" \
    "$root/corpus/$t" "$root/seeds/${corpus[$t]}" "fuzz/regressions/$t" > "$root/$t.log" 2>&1 &
  running[$!]=$t
  [ -z "$cpu" ] || cpu_of[$!]=$cpu
done
while [ ${#running[@]} -gt 0 ]; do finish_one; done
exit $status
