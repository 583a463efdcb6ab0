#!/usr/bin/env bash
# Sets up, builds with AddressSanitizer + UndefinedBehaviorSanitizer and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh test
jobs=${VERIDANE_JOBS:-$(nproc)}
# Let ccache hit across clones in other folders (CI builds a fresh clone each time).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
# The slowest end-to-end programs (cmake/VeridaneTest.cmake lists them) are built without the
# sanitizers in a tree of their own; the sanitized tree runs them from there.
cmake -S . -B build/test-unsanitized -G Ninja -DCMAKE_BUILD_TYPE=Release -DVERIDANE_WERROR=ON >/dev/null
cmake --build build/test-unsanitized -j "$jobs" --target veridane_unsanitized_tests
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVERIDANE_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DVERIDANE_UNSANITIZED_TEST_DIR="$PWD/build/test-unsanitized" >/dev/null
cmake --build build/test -j "$jobs"
samples=${VERIDANE_EXTERNAL_FIXTURES:-$(cd .. && pwd)/shared/fixtures/external}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# A fixture that ffmpeg made once is copied from the build tree the next time (testing/tools/ffmpeg).
export PATH="$PWD/testing/tools:$PATH" VERIDANE_FIXTURE_CACHE="$PWD/build/test/fixture-cache"
# The tests' temporary folders go to a RAM file system where there is room for them: a sync then
# waits for no disk, and no test measures a disk. TMPDIR set by the caller is kept.
if [ -z "${TMPDIR:-}" ] && [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ]; then
  shm_kib=$(df -Pk /dev/shm | awk 'NR == 2 {print $4}')
  mem_kib=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo)
  if [ "${shm_kib:-0}" -ge 2097152 ] && [ "${mem_kib:-0}" -ge 4194304 ] &&
    test_tmp=$(mktemp -d /dev/shm/veridane-test.XXXXXX); then
    export TMPDIR="$test_tmp"
    trap 'rm -rf "$test_tmp"' EXIT
  fi
fi
cd build/test
mkdir -p Testing
status=0
ctest --output-on-failure --no-tests=error -j "$jobs" --timeout 600 "$@" 2>&1 | tee Testing/test-sh.log || status=$?

# A ctest entry runs a whole suite, so count the test cases from GoogleTest's own lines.
# awk, not grep: a run of only Qt or fuzz entries has no such line, and that is no failure.
log=Testing/Temporary/LastTest.log
[ -f "$log" ] || log=/dev/null
cases=$(awk '/^\[==========\] [0-9]+ tests? from [0-9]+ test suites? ran/ {n += $2} END {print n + 0}' "$log")
echo "test.sh: $cases GoogleTest cases ran, in the ctest entries above."

# Say how many tests were skipped and why, last, where it cannot be missed.
skipped=$(awk '/^\[  SKIPPED \] [^ ]+ \([0-9]+ ms\)$/ && !seen[$4]++ {n++} END {print n + 0}' "$log")
if [ "$skipped" -gt 0 ]; then
  without=$(grep -c '^external MXF samples not found' "$log" 2>/dev/null || true)
  echo
  if [ "$without" -gt 0 ]; then
    echo "test.sh: $skipped tests skipped; $without of them read the external MXF samples and found no folder $samples (see README.md, \"External samples\")."
  else
    echo "test.sh: $skipped tests skipped (their output in build/test/Testing/Temporary/LastTest.log says why)."
  fi
fi
exit "$status"
