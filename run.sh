#!/usr/bin/env bash
# Builds a release build and runs the simulated game session on its embedded defaults.
# Arguments are passed to orvane-sim (try ./run.sh --help). Each build step is announced on
# stderr; the build's own output goes to build/release/build.log and is shown when it fails.
# The build runs ORVANE_JOBS jobs at once, else CMAKE_BUILD_PARALLEL_LEVEL, else scripts/build-jobs.sh's choice.
set -euo pipefail
cd "$(dirname "$0")"
step() { echo "run.sh: $*" >&2; }
jobs=$(scripts/build-jobs.sh) || exit 1
step "checking the Debian packages the build needs"
scripts/install-deps.sh
mkdir -p build/release
log=build/release/build.log
step "configuring the release build"
if ! cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_TESTS=OFF -DORVANE_BENCH=OFF >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  step "configuring failed; the whole output is in $log"
  exit 1
fi
step "building orvane-sim with $jobs jobs (the first build compiles everything, later ones only what changed)"
if ! cmake --build build/release -j "$jobs" --target orvane-sim 2>&1 | scripts/build-progress.sh "$log"; then
  tail -n 30 "$log" >&2
  step "the build failed; the whole output is in $log"
  exit 1
fi
step "starting orvane-sim"
exec build/release/orvane-sim "$@"
