#!/usr/bin/env bash
# A clip recorded through the exported clip writer onto a stand-in volume on tmpfs, beside `cp` of
# the same file to tmpfs: runs taking turns (bench/paired_runs.py), medians, CPU time, then each
# one's peak RSS. Targets: the clip writer <= 1.5x cp (wall), peak RSS <= 96 MiB.
#   BUILD=build/release RUNS=5 bench/clipwriter.sh [FILE...]
# CLIPWRITER=path/to/clipwriter_bench weighs a program built elsewhere (an older commit) instead.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build/release}
DATA=${BENCH_DATA:-build/bench-data}
RUNS=${RUNS:-5}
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

for file in "${files[@]}"; do
  json=$(mktemp)
  paired_runs "$file" "$json" -n cp "cp $file $SHM/copy.mxf" -n clipwriter "$bench $SHM/volume $file"
  rss_cp=$(peak_rss_kib cp "$file" "$SHM/copy.mxf")
  rss_writer=$(peak_rss_kib "$bench" "$SHM/volume" "$file")
  python3 - "$json" "$file" "$rss_writer" "$rss_cp" "$(cut -d' ' -f1 /proc/loadavg)" <<'PY'
import json, os, statistics, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
w, c = r["clipwriter"], r["cp"]
mw, mc = statistics.median(w["times"]), statistics.median(c["times"])
print(f"{os.path.basename(sys.argv[2])} (load {sys.argv[5]}): clip writer {mw:.3f} s (cpu {w['user'] + w['system']:.3f}), "
      f"cp {mc:.3f} s (cpu {c['user'] + c['system']:.3f}), ratio {mw / mc:.2f} (target <= 1.50), "
      f"peak RSS {int(sys.argv[3]) / 1024:.0f} MiB (target <= 96) vs {int(sys.argv[4]) / 1024:.0f} MiB")
PY
  rm -f "$json" "$SHM/copy.mxf"
done
