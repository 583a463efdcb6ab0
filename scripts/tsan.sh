#!/usr/bin/env bash
# Builds the writer's concurrency tests with ThreadSanitizer into build/tsan and runs them once:
# several clip writers and volume calls at once, in threads and in helper processes. Too slow for
# every CI run. Usage: scripts/tsan.sh [extra GoogleTest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh test
jobs=${VERIDANE_JOBS:-$(nproc)}
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
flags="-O1 -g -fsanitize=thread"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVERIDANE_WERROR=OFF \
  -DCMAKE_C_FLAGS_DEBUG="$flags" -DCMAKE_CXX_FLAGS_DEBUG="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build build/tsan -j "$jobs" --target writer_concurrency_tests writer_clip_helper writer_volume_functions_tests
# A report fails the program (exit code 66), the helper processes' reports their test.
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=0:second_deadlock_stack=1:exitcode=66}
status=0
build/tsan/writer/api/writer_concurrency_tests "$@" || status=$?
build/tsan/writer/api/writer_volume_functions_tests --gtest_filter='VolumeConcurrencyTest.*' "$@" || status=$?
echo "tsan.sh: exit status $status"
exit "$status"
