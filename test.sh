#!/usr/bin/env bash
# Builds everything with AddressSanitizer + UndefinedBehaviorSanitizer and runs every test.
# When clang is present, also builds the fuzz targets and gives each a short smoke run.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh clang clang-format libclang-rt-14-dev postgresql-15 haproxy chromium chromium-driver python3-selenium
scripts/check-format.sh
jobs=$(scripts/build-jobs.sh)
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANE_SANITIZE=ON -DORVANE_BENCH=OFF -DORVANE_WERROR=ON >/dev/null
cmake --build build/test -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/test -j "$jobs" --output-on-failure --timeout 300
# The installed package builds the embedding example from a clean folder, and it runs.
# The game has a core/BuildConfig.h of its own on its include path, first; the package's headers
# must not pick it up.
rm -rf build/package build/embed build/embed-game
cmake --install build/test --prefix build/package >/dev/null
mkdir -p build/embed-game/include/core
echo '#error "the game'"'"'s own core/BuildConfig.h was reached from a package header"' >build/embed-game/include/core/BuildConfig.h
cmake -S examples/embed -B build/embed -G Ninja -DCMAKE_PREFIX_PATH="$PWD/build/package" \
  -DCMAKE_CXX_FLAGS="-I$PWD/build/embed-game/include" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build build/embed
build/embed/orvane-embed
echo "examples/embed built against the installed package and ran"
if command -v clang++ >/dev/null; then
  scripts/fuzz-smoke.sh
fi
echo "all tests passed"
