#!/usr/bin/env bash
# A hostile soak of orvane-server, run by hand (minutes, not part of ctest): uploads with
# re-sends, junk requests, pollers of the read endpoints, slow and idle connections, all at once;
# samples the server's RSS and log sizes and ends with a SIGTERM. Usage:
#   scripts/server-soak.sh [MINUTES]   (default 10)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--help" ]; then sed -n 2,5p "$0" | sed 's/^# \{0,1\}//'; exit 0; fi
minutes=${1:-10}
cmake -S . -B build/soak -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_TESTS=OFF -DORVANE_BENCH=OFF >/dev/null
cmake --build build/soak -j 4 --target orvane-server orvane-files >/dev/null
exec python3 scripts/server_soak.py --bin build/soak --minutes "$minutes"
