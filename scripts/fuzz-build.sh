#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/targets.txt with clang into build/fuzz, makes their seed
# corpora in build/fuzz/seeds (again whenever the seed maker was rebuilt) and their dictionaries
# in build/fuzz/dict (from the sources, each time, so that none is stale).
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVERIDANE_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" >/dev/null
targets=$(awk '/^fuzz_/ { print $1 }' fuzz/targets.txt)
# shellcheck disable=SC2086
cmake --build build/fuzz -j "${FUZZ_JOBS:-${VERIDANE_JOBS:-$(nproc)}}" --target $targets fuzz_make_seeds >/dev/null
seeds=build/fuzz/seeds
if [ ! -f "$seeds/.made" ] || [ build/fuzz/fuzz/fuzz_make_seeds -nt "$seeds/.made" ]; then
  build/fuzz/fuzz/fuzz_make_seeds "$seeds"
  touch "$seeds/.made"
fi
python3 scripts/fuzz-dict.py build/fuzz/dict
