#!/usr/bin/env bash
# Builds the benchmarks (release) and runs every one; each prints its side-by-side ratios,
# and the ratio lines of all of them are repeated together at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_TESTS=OFF -DORVANE_BENCH=ON >/dev/null
cmake --build build/bench -j "$(nproc)"
ratios=$(mktemp)
output=$(mktemp)
trap 'rm -f "$ratios" "$output"' EXIT
for b in build/bench/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@" | tee "$output"
  grep '^ratio' "$output" >>"$ratios" || true
done
echo "== ratios"
cat "$ratios"
