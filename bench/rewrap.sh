#!/usr/bin/env bash
# What the re-wrap costs a full check: `fullcheck check-rewrap` against `fullcheck check-nowriter`
# on pagecache.sh's two bench files and ffmpeg's MPEG-2 at 1080i29.97 (made first if missing),
# warm page cache, runs taking turns (bench/paired_runs.py) so that the machine's load falls on both
# alike (medians, and CPU time beside wall time); then each one's peak RSS from /usr/bin/time -v.
# Targets: wall <= 1.15x, CPU <= 1.4x, peak RSS with the re-wrap <= 64 MiB.
#   BUILD=build/release RUNS=5 bench/rewrap.sh [FILE...]
# FULLCHECK=path/to/fullcheck weighs a program built elsewhere (an older commit) instead.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build/release}
DATA=${BENCH_DATA:-build/bench-data}
RUNS=${RUNS:-5}
fullcheck=${FULLCHECK:-$BUILD/bench/fullcheck}
if [ -z "${FULLCHECK:-}" ]; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVERIDANE_BUILD_BENCH=ON >/dev/null
  fi
  cmake --build "$BUILD" -j "${JOBS:-${VERIDANE_JOBS:-3}}" --target fullcheck >/dev/null
fi
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  mkdir -p "$DATA"
  files=("$DATA/mpeg2_1080i25_8ch.mxf" "$DATA/avci100_1080i25_8ch.mxf" "$DATA/mpeg2_1080i2997_8ch.mxf")
  "$fullcheck" make mpeg2 "${files[0]}"
  "$fullcheck" make avci100 "${files[1]}"
  "$fullcheck" make mpeg2-2997 "${files[2]}"
fi

. bench/common.sh

for file in "${files[@]}"; do
  json=$(mktemp)
  paired_runs "$file" "$json" -n rewrap "$fullcheck check-rewrap $file" -n nowriter "$fullcheck check-nowriter $file"
  rss_rewrap=$(peak_rss_kib "$fullcheck" check-rewrap "$file")
  rss_nowriter=$(peak_rss_kib "$fullcheck" check-nowriter "$file")
  python3 - "$json" "$file" "$rss_rewrap" "$rss_nowriter" "$(cut -d' ' -f1 /proc/loadavg)" <<'PY'
import json, os, statistics, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
w, n = r["rewrap"], r["nowriter"]
mw, mn = statistics.median(w["times"]), statistics.median(n["times"])
cw, cn = w["user"] + w["system"], n["user"] + n["system"]
print(f"{os.path.basename(sys.argv[2])} (load {sys.argv[5]}): "
      f"rewrap {mw:.3f} s (cpu {cw:.3f}), nowriter {mn:.3f} s (cpu {cn:.3f}), "
      f"wall ratio {mw / mn:.2f} (target <= 1.15), cpu ratio {cw / cn:.2f} (target <= 1.40), "
      f"peak RSS {int(sys.argv[3]) / 1024:.0f} MiB (target <= 64) vs {int(sys.argv[4]) / 1024:.0f} MiB")
PY
  rm -f "$json"
done
