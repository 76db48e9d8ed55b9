#!/usr/bin/env bash
# Checks that the tree's rooms include downward only: the services layer (src/) reaches neither
# the server nor the simulated session, the file formats reach nothing of the services layer but
# the common values and the cipher, the stand-in SDKs reach neither the stand-in game nor the
# session host, and the stand-in game does not reach the session host.
set -euo pipefail

usage() {
  echo "usage: scripts/check-rooms.sh [source-root]"
  echo "Lists every #include that reaches a room above its own and exits 1 if there is one."
  echo "source-root defaults to the repository holding this script."
}

case "${1:-}" in
  -h | --help) usage; exit 0 ;;
esac
root=${1:-$(dirname "$0")/..}
[ -d "$root/src" ] || { echo "check-rooms: no src/ folder under $root" >&2; exit 1; }
cd "$root"

# Each line: a folder, then the include prefixes its files must not use.
rules=(
  "src server/ sim/"
  "src/formats orvane/core/ orvane/analytics_pipeline/ orvane/analytics_events/ orvane/ads/ orvane/remote/ orvane/integration/ orvane/platform/engine/ orvane/platform/http/ orvane/platform/settings/ orvane/platform/sdk/"
  "sim/sdk sim/game/ sim/host/"
  "sim/game sim/host/"
)

found=0
for rule in "${rules[@]}"; do
  read -r folder prefixes <<<"$rule"
  [ -d "$folder" ] || continue
  for prefix in $prefixes; do
    if grep -rn --include='*.h' --include='*.cpp' "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]$prefix" "$folder"; then
      found=1
    fi
  done
done
if [ "$found" -ne 0 ]; then
  echo "check-rooms: the includes above reach a room that is not below their own" >&2
  exit 1
fi
echo "check-rooms: every room includes downward only"
