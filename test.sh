#!/usr/bin/env bash
# Builds everything with AddressSanitizer + UndefinedBehaviorSanitizer and runs every test.
# When clang is present, also builds the fuzz targets and gives each a short smoke run.
# Builds and tests run ORVANE_JOBS jobs at once, else CMAKE_BUILD_PARALLEL_LEVEL, else scripts/build-jobs.sh's choice.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(scripts/build-jobs.sh) || exit 1
scripts/install-deps.sh clang clang-format libclang-rt-14-dev postgresql-15 haproxy chromium chromium-driver python3-selenium
scripts/check-format.sh
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANE_SANITIZE=ON -DORVANE_BENCH=OFF -DORVANE_WERROR=ON >/dev/null
cmake --build build/test -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/test -j "$jobs" --output-on-failure --timeout 300
# The installed package builds the embedding example from a clean folder, and it runs.
# The game has a core/BuildConfig.h of its own on its include path, first; the package's headers
# must not pick it up.
rm -rf build/package build/embed build/embed-game
cmake --install build/test --prefix build/package >/dev/null
for tool in orvane-server orvane-files orvane-sim; do
  test -x "build/package/bin/$tool" || { echo "test.sh: cmake --install put no bin/$tool in the prefix" >&2; exit 1; }
done
test -f build/package/lib/systemd/system/orvane-server.service || { echo "test.sh: cmake --install put no systemd unit in the prefix" >&2; exit 1; }
mkdir -p build/embed-game/include/core
echo '#error "the game'"'"'s own core/BuildConfig.h was reached from a package header"' >build/embed-game/include/core/BuildConfig.h
cmake -S examples/embed -B build/embed -G Ninja -DCMAKE_PREFIX_PATH="$PWD/build/package" \
  -DCMAKE_CXX_FLAGS="-I$PWD/build/embed-game/include" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build build/embed -j "$jobs"
build/embed/orvane-embed
echo "examples/embed built against the installed package and ran"
# The same example sends its snapshots to the installed orvane-server.
scripts/embed-against-server.sh build/package/bin/orvane-server build/embed/orvane-embed
# The Debian package of the server and tools, its files, unit and maintainer scripts.
scripts/check-package.sh build/test
if command -v clang++ >/dev/null; then
  scripts/fuzz-smoke.sh
fi
echo "all tests passed"
