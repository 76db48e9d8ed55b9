#!/usr/bin/env bash
# Builds a release build and runs the simulated game session on its embedded defaults.
# Arguments are passed to orvane-sim (try ./run.sh --help).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_TESTS=OFF -DORVANE_BENCH=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target orvane-sim >/dev/null
exec build/release/orvane-sim "$@"
