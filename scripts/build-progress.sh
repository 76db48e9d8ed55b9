#!/usr/bin/env bash
# Reads a Ninja build's output on stdin, appends all of it to the log file LOG, and shows the
# build's progress on one line of stderr ("building: step 42 of 302"), rewritten in place on a
# terminal, every tenth of the way otherwise. Exits with the build's status when used as
#   cmake --build ... 2>&1 | scripts/build-progress.sh LOG    (with set -o pipefail)
set -uo pipefail
if [[ $# -ne 1 || $1 == --help ]]; then
  echo "usage: ... 2>&1 | scripts/build-progress.sh LOG" >&2
  [[ ${1:-} == --help ]] && exit 0 || exit 2
fi
log=$1
shown=-1
while IFS= read -r line; do
  printf '%s\n' "$line" >>"$log"
  # Steps counted from 1; CMake's own "[0/2] Re-checking globbed directories" is not the build.
  if [[ $line =~ ^\[([1-9][0-9]*)/([0-9]+)\] ]]; then
    step=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
    if [[ -t 2 ]]; then
      printf '\r\033[Krun.sh: building: step %s of %s' "$step" "$total" >&2
      shown=$step
    elif ((step * 10 / total > shown)); then
      shown=$((step * 10 / total))
      echo "run.sh: building: step $step of $total" >&2
    fi
  fi
done
if [[ -t 2 && $shown -ge 0 ]]; then
  printf '\n' >&2 # the last count stays on screen
fi
exit 0
