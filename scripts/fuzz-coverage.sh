#!/usr/bin/env bash
# Replays each fuzz target's corpus (build/fuzz/corpus/<target>, after scripts/fuzz.sh, with its
# seeds) through a build with clang's source-based coverage (build/fuzz-coverage: the replay
# programs of the test build, no sanitizers) and prints, per product source the target reaches,
# the share of its lines covered; then, for every folder it reaches, the share over all the
# folder's sources, and the total over the sources reached.
# The regression inputs are left out: a known crash among them would end the replay before the
# profile is written. Usage: scripts/fuzz-coverage.sh [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=build/fuzz-coverage
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
flags="-fprofile-instr-generate -fcoverage-mapping"
cmake -S . -B "$root" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVERIDANE_BUILD_TESTS=ON -DVERIDANE_WERROR=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
  -DCMAKE_SHARED_LINKER_FLAGS="$flags" >/dev/null
if [ $# -gt 0 ]; then chosen=("$@"); else mapfile -t chosen < <(awk '/^fuzz_/ { print $1 }' fuzz/targets.txt); fi
cmake --build "$root" -j "${FUZZ_JOBS:-${VERIDANE_JOBS:-$(nproc)}}" --target "${chosen[@]}" fuzz_make_seeds >/dev/null
seeds=build/fuzz/seeds
[ -d "$seeds" ] || "$root/fuzz/fuzz_make_seeds" "$seeds"
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
declare -A corpus=()
while read -r name _ folder _; do corpus[$name]=$folder; done < <(grep '^fuzz_' fuzz/targets.txt)

for t in "${chosen[@]}"; do
  [ -n "${corpus[$t]:-}" ] || { echo "fuzz-coverage.sh: no target $t in fuzz/targets.txt" >&2; exit 2; }
  out="$root/profiles/$t"
  rm -rf "$out"
  mkdir -p "$out" "build/fuzz/corpus/$t"
  LLVM_PROFILE_FILE="$out/%p.profraw" "$root/fuzz/$t" "$seeds/${corpus[$t]}" "build/fuzz/corpus/$t" >"$out/replay.log" 2>&1 ||
    { echo "$t: the replay failed (see $out/replay.log)"; continue; }
  llvm-profdata merge -sparse "$out"/*.profraw -o "$out/merged.profdata"
  # The target's own libraries of this tree, for their coverage maps.
  objects=()
  while read -r lib; do objects+=(-object "$lib"); done < <(ldd "$root/fuzz/$t" | awk -v r="$(realpath "$root")" 'index($3, r) == 1 { print $3 }')
  llvm-cov export -summary-only -instr-profile="$out/merged.profdata" "$root/fuzz/$t" "${objects[@]}" >"$out/summary.json"
  python3 - "$t" "$PWD" "$out/summary.json" <<'EOF'
import json, os, re, sys
target, top, path = sys.argv[1], sys.argv[2] + "/", sys.argv[3]
rows, folders = [], {}
for data in json.load(open(path))["data"]:
    for f in data["files"]:
        name = os.path.relpath(f["filename"], top) if f["filename"].startswith(top) else f["filename"]
        lines = f["summary"]["lines"]
        # Product sources only: not the tests, their support, the fuzz targets or the fixtures' makers.
        if not re.match(r"(core|writer|platform|app)/", name) or re.search(r"(_test|test_support|_test_[a-z]+)\.(cpp|h)$", name):
            continue
        # A folder's share counts all its sources, the ones the target never reached too.
        folder = folders.setdefault(os.path.dirname(name), [0, 0])
        folder[0] += lines["covered"]
        folder[1] += lines["count"]
        if lines["covered"]:
            rows.append((name, lines["covered"], lines["count"]))
print("== %s" % target)
for name, covered, count in sorted(rows):
    print("  %6.1f %%  %5d/%-5d  %s" % (100.0 * covered / count, covered, count, name))
for name, (covered, count) in sorted(folders.items()):
    if covered:
        print("  %6.1f %%  %5d/%-5d  %s/ (all its sources)" % (100.0 * covered / count, covered, count, name))
total = [sum(r[1] for r in rows), sum(r[2] for r in rows)]
if total[1]:
    print("  %6.1f %%  %5d/%-5d  total over the sources reached" % (100.0 * total[0] / total[1], total[0], total[1]))
EOF
done
