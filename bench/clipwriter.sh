#!/usr/bin/env bash
# A clip recorded through the exported clip writer onto a stand-in volume on tmpfs, beside `cp` of
# the same file to tmpfs: runs taking turns (bench/paired_runs.py), medians, CPU time, then each
# one's peak RSS. Targets: the clip writer <= 1.5x cp (wall), peak RSS <= 96 MiB.
#   BUILD=build/release RUNS=5 bench/clipwriter.sh [FILE...]
# CLIPWRITER=path/to/clipwriter_bench weighs a program built elsewhere (an older commit) instead;
# BEFORE=path/to/clipwriter_bench weighs one beside it, in the same rounds.
# DISK=FOLDER (not on tmpfs) records onto a volume there instead, beside `cp` followed by `sync`:
# target within 1.05x of that.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build/release}
DATA=${BENCH_DATA:-build/bench-data}
RUNS=${RUNS:-5}
SHM=${DISK:+$DISK/veridane-clipwriter-$$}
SHM=${SHM:-/dev/shm/veridane-clipwriter-$$}
bench=${CLIPWRITER:-$BUILD/bench/clipwriter_bench}
if [ -z "${CLIPWRITER:-}" ]; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVERIDANE_BUILD_BENCH=ON >/dev/null
  fi
  cmake -DVERIDANE_BUILD_BENCH=ON "$BUILD" >/dev/null
  cmake --build "$BUILD" -j "${JOBS:-${VERIDANE_JOBS:-3}}" --target clipwriter_bench fullcheck >/dev/null
fi
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  mkdir -p "$DATA"
  files=("$DATA/mpeg2_1080i25_8ch.mxf")
  "$BUILD/bench/fullcheck" make mpeg2 "${files[0]}"
fi
mkdir -p "$SHM"
trap 'rm -rf "$SHM"' EXIT

. bench/common.sh

copy="cp FILE $SHM/copy.mxf" target=1.50
[ -n "${DISK:-}" ] && copy="sh -c 'cp FILE $SHM/copy.mxf && sync'" target=1.05
for file in "${files[@]}"; do
  json=$(mktemp)
  writers=(-n clipwriter "$bench $SHM/volume $file")
  [ -n "${BEFORE:-}" ] && writers+=(-n before "$BEFORE $SHM/before $file")
  paired_runs "$file" "$json" -n cp "${copy//FILE/$file}" "${writers[@]}"
  rss_cp=$(peak_rss_kib cp "$file" "$SHM/copy.mxf")
  rss_writer=$(peak_rss_kib "$bench" "$SHM/volume" "$file")
  rss_before=$([ -n "${BEFORE:-}" ] && peak_rss_kib "$BEFORE" "$SHM/before" "$file" || echo 0)
  python3 - "$json" "$file" "$rss_cp" "$(cut -d' ' -f1 /proc/loadavg)" "$target" "$rss_writer" "$rss_before" <<'PY'
import json, os, statistics, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
c = r["cp"]
mc = statistics.median(c["times"])
print(f"{os.path.basename(sys.argv[2])} (load {sys.argv[4]}): cp {mc:.3f} s (cpu {c['user'] + c['system']:.3f}), "
      f"peak RSS {int(sys.argv[3]) / 1024:.0f} MiB")
for name, rss in (("clipwriter", sys.argv[6]), ("before", sys.argv[7])):
    if name in r:
        w = r[name]
        mw = statistics.median(w["times"])
        print(f"  {name}: {mw:.3f} s (cpu {w['user'] + w['system']:.3f}), ratio {mw / mc:.2f} "
              f"(target <= {sys.argv[5]}), peak RSS {int(rss) / 1024:.0f} MiB (target <= 96)")
PY
  rm -f "$json" "$SHM/copy.mxf"
done
