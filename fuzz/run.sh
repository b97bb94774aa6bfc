#!/bin/sh
# Builds the fuzz targets with clang and runs each for the given number of
# seconds (default 60) on a copy of the committed seed corpus.
#   fuzz/run.sh [SECONDS] [TARGET...]      targets: output credentials lines json
# Findings (crash-*, leak-*, timeout-*) land in build-fuzz/findings/.
set -eu
seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=${*:-output credentials lines json}
src=$(cd "$(dirname "$0")/.." && pwd)
build=${HALVIK_FUZZ_BUILD:-$src/build-fuzz}
jobs=${HALVIK_FUZZ_JOBS:-2}

cmake -S "$src" -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined" \
  -DHALVIK_FUZZ=ON -DHALVIK_BUILD_TESTS=OFF -DHALVIK_BUILD_BENCH=OFF >/dev/null
for t in $targets; do
  cmake --build "$build" --target "fuzz_$t" -j "$jobs"
done

mkdir -p "$build/findings"
for t in $targets; do
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  cp -n "$src/fuzz/corpus/$t"/* "$corpus"/ 2>/dev/null || true
  echo "== fuzz_$t for ${seconds}s"
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$build/findings/$t-" -print_final_stats=1 "$corpus"
done
