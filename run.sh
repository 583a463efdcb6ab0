#!/usr/bin/env bash
# Sets up, builds Release and starts the desktop program with the given files and folders.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh run
# Let ccache hit across clones in other folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVERIDANE_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j "${VERIDANE_JOBS:-$(nproc)}"
program=build/release/app/VeridaneGUI
if [ ! -x "$program" ]; then
  echo "run.sh: VeridaneGUI is not built yet; the libraries are in build/release." >&2
  exit 0
fi
exec "$program" "$@"
