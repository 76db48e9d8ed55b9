#!/usr/bin/env bash
# Runs the default 30-minute session of orvane-sim for seeds FIRST..LAST, each on a fresh
# installation, with each given build side by side, and prints the interstitials asked of the
# mediation service per session, the sessions with none and the median per build.
# Usage: scripts/interstitials-per-session.sh [--seeds FIRST LAST] [ORVANE_SIM ...]
# (defaults: seeds 1 to 40, build/release/orvane-sim).
set -euo pipefail
first=1
last=40
if [ "${1:-}" = "--help" ]; then
  sed -n '2,6s/^# \{0,1\}//p' "$0"
  exit 0
fi
if [ "${1:-}" = "--seeds" ]; then
  first=${2:?interstitials-per-session: --seeds needs FIRST and LAST}
  last=${3:?interstitials-per-session: --seeds needs FIRST and LAST}
  shift 3
fi
sims=("$@")
[ ${#sims[@]} -gt 0 ] || sims=(build/release/orvane-sim)
for sim in "${sims[@]}"; do
  [ -x "$sim" ] || { echo "interstitials-per-session: no orvane-sim at $sim (./run.sh --help builds one)" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The interstitial shows of one session of the build numbered $1 with seed $2.
shows() {
  local out count
  out=$("${sims[$1]}" --quiet --minutes 30 --seed "$2" --data "$work/device-$1-$2")
  count=$(sed -n 's/.*interstitial shows \([0-9]*\).*/\1/p' <<<"$out")
  [ -n "$count" ] || { echo "interstitials-per-session: ${sims[$1]} seed $2 printed no interstitial count" >&2; exit 1; }
  echo "$count"
}

declare -A counts
header="seed"
for i in "${!sims[@]}"; do header+="  build $((i + 1))"; done
echo "$header"
for seed in $(seq "$first" "$last"); do
  row=$(printf '%4d' "$seed")
  for i in "${!sims[@]}"; do
    counts[$i]+="$(shows "$i" "$seed") "
    row+=$(printf '  %7d' "$(awk '{ print $NF }' <<<"${counts[$i]}")")
  done
  echo "$row"
done
for i in "${!sims[@]}"; do
  printf 'build %d (%s): ' "$((i + 1))" "${sims[$i]}"
  tr ' ' '\n' <<<"${counts[$i]}" | grep . | sort -n | awk '
    { v[NR] = $1; if ($1 == 0) none++ }
    END {
      median = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%d sessions, %d with no interstitial, median %s per session\n", NR, none, median
    }'
done
