#!/usr/bin/env bash
# What the re-wrap costs a full check: `fullcheck check-rewrap` against `fullcheck check-nowriter`
# on pagecache.sh's two bench files (made first if missing), warm page cache, alternating runs in
# one hyperfine call so that the machine's load falls on both alike; then each one's peak RSS
# from /usr/bin/time -v. Targets: ratio <= 1.5, peak RSS with the re-wrap <= 256 MiB.
#   BUILD=build/release RUNS=5 bench/rewrap.sh [FILE...]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build/release}
DATA=${BENCH_DATA:-build/bench-data}
RUNS=${RUNS:-5}
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVERIDANE_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$BUILD" -j "${JOBS:-${VERIDANE_JOBS:-3}}" --target fullcheck >/dev/null
fullcheck="$BUILD/bench/fullcheck"
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  mkdir -p "$DATA"
  files=("$DATA/mpeg2_1080i25_8ch.mxf" "$DATA/avci100_1080i25_8ch.mxf")
  "$fullcheck" make mpeg2 "${files[0]}"
  "$fullcheck" make avci100 "${files[1]}"
fi

peak_rss_kib() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p'
}

for file in "${files[@]}"; do
  cat "$file" >/dev/null  # into the page cache
  json=$(mktemp)
  hyperfine -N --style none --warmup 1 --runs "$RUNS" --export-json "$json" \
    -n rewrap "$fullcheck check-rewrap $file" -n nowriter "$fullcheck check-nowriter $file" >/dev/null
  rss_rewrap=$(peak_rss_kib "$fullcheck" check-rewrap "$file")
  rss_nowriter=$(peak_rss_kib "$fullcheck" check-nowriter "$file")
  python3 - "$json" "$file" "$rss_rewrap" "$rss_nowriter" "$(cut -d' ' -f1 /proc/loadavg)" <<'PY'
import json, os, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
w, n = r["rewrap"], r["nowriter"]
print(f"{os.path.basename(sys.argv[2])} (load {sys.argv[5]}): "
      f"rewrap {w['mean']:.3f} s (min {w['min']:.3f}), nowriter {n['mean']:.3f} s (min {n['min']:.3f}), "
      f"ratio {w['mean'] / n['mean']:.2f} (min/min {w['min'] / n['min']:.2f}; target <= 1.50), "
      f"peak RSS {int(sys.argv[3]) / 1024:.0f} MiB vs {int(sys.argv[4]) / 1024:.0f} MiB (target <= 256)")
PY
  rm -f "$json"
done
