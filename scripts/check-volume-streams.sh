#!/bin/sh
# Files on a volume are opened through discfs only (no link followed, no FIFO waited on), so the
# writer's own sources hold no standard streams or stdio opens. Tests and their helpers, which
# make fixtures outside the library, and the files listed below are exempt.
# Usage: scripts/check-volume-streams.sh [source-root]
root=${1:-$(dirname "$0")/..}
cd "$root" || exit 2
# Files that open nothing on a volume, one extended regular expression a line.
allowed='^$'
found=$(grep -rlE 'std::(i|o)?fstream|std::basic_(i|o)?fstream|\bfopen\s*\(|\bfreopen\s*\(' writer \
          --include='*.cpp' --include='*.h' |
        grep -vE '_test\.cpp$|test_support[^/]*\.h$|_test_[^/]*\.h$|/vol_test_tree\.h$|/rec_record_support\.h$|/rec_concurrency_helper\.cpp$' |
        grep -vE "$allowed")
if [ -n "$found" ]; then
    echo "standard streams or fopen on volume paths outside discfs:" >&2
    echo "$found" >&2
    exit 1
fi
exit 0
