#!/usr/bin/env bash
# Builds the settings reader's fuzz target with clang and runs it: first on the seeds in corpus/
# (nesting and values; inputs up to 64 KB) for the given seconds (default 600), then a fifth of
# that on two files made here at the size bound (kept out of the repository for their size).
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-600}
cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZANIFA_FUZZ=ON \
  -DZANIFA_TESTS=OFF -DZANIFA_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j4 --target settings_reader_fuzz
fuzz=build-fuzz/tests/fuzz/settings_reader_fuzz
work=$(mktemp -d /tmp/zanifa-fuzz-corpus.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/structure" "$work/size"
cp tests/fuzz/corpus/* "$work/structure/"
"$fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=5 -rss_limit_mb=1024 -print_final_stats=1 \
  "$work/structure"
python3 - "$work/size" <<'PY'
import sys
d = sys.argv[1]
open(d + '/size-at-bound.json', 'w').write('{"x": "' + 'a' * (4 * 1024 * 1024 - 10) + '"}')
open(d + '/size-over-bound.json', 'w').write('{"x": "' + 'a' * (4 * 1024 * 1024) + '"}')
open(d + '/nested-at-bound.json', 'w').write('{"x": ' + '[' * 63 + ']' * 63 + ', "pad": "' + 'b' * (4 * 1024 * 1024 - 200) + '"}')
PY
"$fuzz" -max_total_time=$((seconds / 5)) -max_len=4200000 -timeout=5 -rss_limit_mb=1024 -print_final_stats=1 \
  "$work/size"
