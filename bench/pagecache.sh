#!/usr/bin/env bash
# A full check from the page cache beside `cat` and ffmpeg's demux, on a >= 1 GiB MPEG-2 HD
# long-GOP file with 8 audio tracks, a >= 1 GiB AVC-Intra 100 file and ffmpeg's MPEG-2 at
# 1080i29.97 with 8 audio tracks (made once, kept in BENCH_DATA, default build/bench-data). One hyperfine run per file (ROUNDS rounds of RUNS runs of
# each command), then the ratios of the mean times and each program's peak RSS. The check re-wraps
# the clip through the writer library ("rewrap"); "nowriter" is the same check without the re-wrap.
#   BUILD=build/release ROUNDS=4 RUNS=3 bench/pagecache.sh
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build/release}
DATA=${BENCH_DATA:-build/bench-data}
RUNS=${RUNS:-3}
ROUNDS=${ROUNDS:-4}
./scripts/install-deps.sh test
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVERIDANE_BUILD_BENCH=ON >/dev/null
fi
cmake -DVERIDANE_BUILD_BENCH=ON "$BUILD" >/dev/null
cmake --build "$BUILD" -j "${JOBS:-${VERIDANE_JOBS:-3}}" --target fullcheck >/dev/null
fullcheck="$BUILD/bench/fullcheck"
mkdir -p "$DATA"
mpeg2="$DATA/mpeg2_1080i25_8ch.mxf"
avci="$DATA/avci100_1080i25_8ch.mxf"
"$fullcheck" make mpeg2 "$mpeg2"
"$fullcheck" make avci100 "$avci"
mpeg2_2997="$DATA/mpeg2_1080i2997_8ch.mxf"
"$fullcheck" make mpeg2-2997 "$mpeg2_2997"

for file in "$mpeg2" "$avci" "$mpeg2_2997"; do
  echo
  echo "== $(basename "$file"): $(stat -c %s "$file") bytes, load $(cut -d' ' -f1-3 /proc/loadavg)"
  cat "$file" >/dev/null  # into the page cache
  json="$DATA/$(basename "$file" .mxf).json"
  # Rounds of the three commands in one hyperfine run, so that a change in the machine's load
  # falls on all three alike.
  commands=()
  for round in $(seq "$ROUNDS"); do
    commands+=(-n "cat#$round" "cat $file"
               -n "ffmpeg#$round" "ffmpeg -v error -i $file -map 0 -c copy -f null -"
               -n "check#$round" "$fullcheck check-rewrap $file"
               -n "nowriter#$round" "$fullcheck check-nowriter $file")
  done
  hyperfine -N --style basic --warmup 1 --runs "$RUNS" --export-json "$json" "${commands[@]}"
  rss_cat=$("$fullcheck" rss cat "$file")
  rss_ffmpeg=$("$fullcheck" rss ffmpeg -v error -i "$file" -map 0 -c copy -f null -)
  rss_check=$("$fullcheck" rss "$fullcheck" check-rewrap "$file")
  rss_nowriter=$("$fullcheck" rss "$fullcheck" check-nowriter "$file")
  python3 - "$json" "$rss_cat" "$rss_ffmpeg" "$rss_check" "$rss_nowriter" <<'PY'
import json, sys
runs = {}
for r in json.load(open(sys.argv[1]))["results"]:
    runs.setdefault(r["command"].split("#")[0], []).append(r)
results = {}
for name, rounds in runs.items():
    times = [t for r in rounds for t in r["times"]]
    results[name] = {"mean": sum(times) / len(times), "min": min(times), "runs": len(times),
                     "user": sum(r["user"] for r in rounds) / len(rounds),
                     "system": sum(r["system"] for r in rounds) / len(rounds)}
rss = dict(zip(["cat", "ffmpeg", "check", "nowriter"], (int(v) / 1024 for v in sys.argv[2:6])))
print(f"{'':8} {'runs':>5} {'mean s':>8} {'min s':>8} {'user s':>8} {'sys s':>8} {'peak RSS MiB':>13}")
for name in ("cat", "ffmpeg", "check", "nowriter"):
    r = results[name]
    print(f"{name:8} {r['runs']:5} {r['mean']:8.3f} {r['min']:8.3f} {r['user']:8.3f} {r['system']:8.3f} {rss[name]:13.1f}")
check = results["check"]["mean"]
nowriter = results["nowriter"]["mean"]
print(f"nowriter / cat    {nowriter / results['cat']['mean']:.2f}  (target <= 1.30)")
print(f"nowriter / ffmpeg {nowriter / results['ffmpeg']['mean']:.2f}  (target <= 0.67)")
print(f"nowriter peak RSS {rss['nowriter']:.1f} MiB  (target < 64)")
print(f"check / nowriter  {check / nowriter:.2f}  (target <= 1.50: the re-wrap)")
print(f"check peak RSS    {rss['check']:.1f} MiB  (target <= 256)")
PY
done
